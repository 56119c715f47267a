// SetupModel: finding the iPhone and waiting until it trusts this computer.
#include "setup/SetupModel.h"
#include "setup/SetupModelParts.h"

namespace fs = std::filesystem;
using dunmere::PairingState;

namespace brimvale {

using setup_detail::contains;

// Finds a phone and then waits for it to trust this computer, using two polling loops that start
// their next round from the result of the last. The first loop starts only when no tool is missing
// and moves on once exactly one phone is listed. The second follows the chosen phone until it is
// trusted, or returns to connecting when it is gone.
void SetupModel::startDevicePolling() {
    m_missingTools = service().missingTools();
    if (!m_missingTools.empty()) {
        emit changed();
        return;
    }
    m_secondsWaitingForDevice = 0;
    emit changed();
    devicePollRound(beginPoll());
}

void SetupModel::devicePollRound(quint64 token) {
    const auto options = m_services.acquisition;
    inBackground([options] { return dunmere::AcquisitionService(options).listDeviceIDs(); },
                 [this, token](Outcome<std::vector<std::string>> outcome) {
                     // A round of a cancelled loop ends without acting on what it got.
                     if (!pollIsCurrent(token))
                         return;
                     // A failed listing counts as no phones, so the loop simply tries again.
                     m_deviceIDs = outcome.value.value_or(std::vector<std::string>{});
                     // The choice holds while its phone stays listed. With A and B connected and B
                     // chosen, unplugging B selects A, and as the only phone left it goes on to
                     // trust.
                     if (!m_selectedUDID || !contains(m_deviceIDs, *m_selectedUDID)) {
                         m_selectedUDID = m_deviceIDs.empty()
                                              ? std::nullopt
                                              : std::optional<std::string>(m_deviceIDs.front());
                     }
                     emit changed();
                     if (m_deviceIDs.size() == 1) {
                         go(Step::trust);
                         return;
                     }
                     pauseThen(token, 1.5, [this, token] {
                         // A rough count, not a clock: each round adds 2 for a pause of 1.5
                         // seconds plus the listing, so after five rounds it reads 10.
                         m_secondsWaitingForDevice += 2;
                         emit changed();
                         devicePollRound(token);
                     });
                 });
}

void SetupModel::startTrustPolling() {
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    trustPollRound(beginPoll(), *m_selectedUDID);
}

void SetupModel::trustPollRound(quint64 token, std::string udid) {
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] {
            const dunmere::AcquisitionService acquisition(options);
            PairingState state = acquisition.pairingState(udid);
            std::vector<std::string> listed;
            // A failed listing leaves the list empty, so the phone then counts as not connected.
            try {
                listed = acquisition.listDeviceIDs();
            } catch (const std::exception&) {
            }
            // Being listed outranks the pairing answer: a phone that is not in the list is gone,
            // whatever pairingState said.
            if (!contains(listed, udid))
                state = PairingState::notConnected();
            return state;
        },
        [this, token, udid](Outcome<PairingState> outcome) {
            if (!pollIsCurrent(token))
                return;
            m_pairing = outcome.value.value_or(PairingState::notConnected());
            emit changed();
            switch (m_pairing.kind) {
            case PairingState::Kind::trusted:
                pauseThen(token, 0.8, [this] { go(Step::checks); });
                return;
            case PairingState::Kind::notConnected:
                go(Step::connect);
                return;
            // Any other state still waits on the phone, so the same id is asked again.
            default:
                pauseThen(token, 1.5, [this, token, udid] { trustPollRound(token, udid); });
                return;
            }
        });
}

} // namespace brimvale
