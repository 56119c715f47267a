// SetupModel: the checks before a copy (the iPhone's details, its backup password, free space and
// folders that take files) and the backup-password guide's watch.
#include "core/device/AcquisitionError.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/StorageError.h"
#include "core/platform/WriteProbe.h"
#include "setup/SetupModel.h"
#include "setup/SetupModelParts.h"
#include "usage/Usage.h"

namespace fs = std::filesystem;
using dunmere::AcquisitionError;
using dunmere::BackupPasswordWatch;

namespace brimvale {

using setup_detail::onExternalDrive;

// Runs the checks as a chain of background jobs whose results come back to the model and are
// dropped when their poll token is no longer current. The phone's details are read first, then its
// backup password, then free space and folder access, and passing them all leads to the copy step.
// A password state still unknown is polled until it settles. A password that is on leaves the
// chain for a guide loop with its own token, which keeps looking until the password is gone and
// then returns to the checks step.
void SetupModel::runChecks() {
    m_encryptionCheck = CheckItem::pending;
    m_spaceCheck = CheckItem::pending;
    m_spaceWarning.reset();
    emit changed();
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    // This one token is handed through the password rounds and the space check, so cancelling it
    // silences the whole chain at whatever point it has reached.
    const quint64 token = beginPoll();
    const std::string udid = *m_selectedUDID;
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] {
            // The worker gets copies of the options and the id and touches no member of the model.
            // The listing covers every connected phone, so the chosen one is picked out by id, and
            // nullopt means it is no longer among them.
            for (auto& device : dunmere::AcquisitionService(options).listConnectedDevices()) {
                if (device.udid == udid)
                    return std::optional<dunmere::ConnectedDeviceInfo>(std::move(device));
            }
            return std::optional<dunmere::ConnectedDeviceInfo>();
        },
        [this, token, udid](Outcome<std::optional<dunmere::ConnectedDeviceInfo>> outcome) {
            if (!pollIsCurrent(token))
                return;
            // The outer optional is empty when the listing failed, the inner one when the phone
            // was not in it. Both lead back to connecting.
            if (!outcome.value || !*outcome.value) {
                go(Step::connect);
                return;
            }
            m_device = **outcome.value;
            emit changed();
            trackPhone(*m_device);
            pauseThen(token, 0.4, [this, token, udid] {
                switch (m_device->backupPassword) {
                case dunmere::BackupPassword::on:
                    checksAfterPassword(token, true);
                    return;
                case dunmere::BackupPassword::off:
                    checksAfterPassword(token, false);
                    return;
                case dunmere::BackupPassword::unknown:
                    // The rounds share one watch through the pointer, so what it saw in earlier
                    // rounds still counts when it judges the next sighting.
                    checksWatchRound(token, udid, std::make_shared<BackupPasswordWatch>(false));
                    return;
                }
            });
        });
}

void SetupModel::checksWatchRound(quint64 token, std::string udid,
                                  std::shared_ptr<BackupPasswordWatch> watch) {
    if (!pollIsCurrent(token))
        return;
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] { return dunmere::AcquisitionService(options).lookForBackupPassword(udid); },
        [this, token, udid, watch](Outcome<BackupPasswordWatch::Sighting> outcome) {
            if (!pollIsCurrent(token))
                return;
            using Status = BackupPasswordWatch::Status;
            // A look that failed is fed in as an unknown sighting and does not end the loop by
            // itself. The watch decides what it means.
            const Status status = watch->see(outcome.value.value_or(BackupPasswordWatch::Sighting::unknown));
            switch (status) {
            case Status::stillOn:
            case Status::removed:
                m_waitingForAnswer.reset();
                emit changed();
                // Both settled answers meet here: stillOn passes true and marks the check as a
                // problem, removed passes false and marks it ok.
                checksAfterPassword(token, status == Status::stillOn);
                return;
            case Status::away:
                m_waitingForAnswer.reset();
                go(Step::connect);
                return;
            case Status::needsTrust:
            case Status::denied:
                m_waitingForAnswer.reset();
                go(Step::trust);
                return;
            case Status::locked:
            case Status::checking:
                // The phone has given no answer yet, so the reason is published and another look
                // follows after 1.5 seconds. There is no limit on the rounds. The other cases
                // clear this value, otherwise the waiting state would outlive the wait.
                m_waitingForAnswer = status;
                emit changed();
                pauseThen(token, 1.5, [this, token, udid, watch] { checksWatchRound(token, udid, watch); });
                return;
            }
        });
}

void SetupModel::checksAfterPassword(quint64 token, bool passwordOn) {
    m_encryptionCheck = passwordOn ? CheckItem::problem : CheckItem::ok;
    emit changed();
    // The chain stops here when a password is on: startPasswordGuide cancels this poll, so the
    // space check stays pending until the checks run again.
    if (passwordOn) {
        startPasswordGuide(m_device && m_device->backupPasswordRequired);
        return;
    }
    pauseThen(token, 0.4, [this, token] { checksSpace(token); });
}

void SetupModel::checksSpace(quint64 token) {
    const fs::path copiesFolder = backupRoot();
    const fs::path archiveFolder = archiveRoot();
    const auto options = m_services.acquisition;
    // Needs m_device to be set. runChecks stores it before it starts either path that leads here.
    const auto device = *m_device;
    inBackground(
        [options, device, copiesFolder, archiveFolder] {
            // Runs before the write probes, so when space and folder access both fail, the space
            // error is the one reported. The warning gets through only if both folders take files.
            auto warning = dunmere::AcquisitionService(options).preflightBackup(device, copiesFolder);
            // A copy that could not be saved afterwards would only be found out once the whole phone
            // is copied: both folders must take files now.
            const auto& volumes =
                options.volumeProbe ? *options.volumeProbe : dunmere::DiskSpace::systemProbe();
            dunmere::platform::requireWritable(archiveFolder, volumes);
            dunmere::platform::requireWritable(copiesFolder, volumes);
            return warning;
        },
        [this, token](Outcome<std::optional<std::string>> outcome) {
            if (!pollIsCurrent(token))
                return;
            if (outcome.error) {
                // Set before the rethrow, so an exception without a handler of its own, or an
                // AcquisitionError of another kind, keeps the value other. The reason is in place
                // before changed() announces the problem.
                m_spaceFailure = SpaceFailure::other;
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const dunmere::StorageError&) {
                    m_spaceFailure = SpaceFailure::driveMissing;
                } catch (const dunmere::FolderNotWritableError&) {
                    m_spaceFailure = SpaceFailure::notWritable;
                } catch (const AcquisitionError& e) {
                    if (e.kind() == AcquisitionError::Kind::insufficientDiskSpace)
                        m_spaceFailure = SpaceFailure::notEnoughSpace;
                } catch (...) {
                }
                m_spaceCheck = CheckItem::problem;
                emit changed();
                trackSpace(false);
                setProblem(FriendlyError(outcome.error, "checking free space"));
                return;
            }
            // Without an error there is a value, but that value is itself optional: the first star
            // reaches the warning, the second its text. A warning does not fail the check, and the
            // copy step still follows after 0.9 seconds.
            m_spaceWarning = *outcome.value ? std::optional<QString>(QString::fromStdString(**outcome.value))
                                            : std::nullopt;
            m_spaceCheck = CheckItem::ok;
            m_spaceFailure = SpaceFailure::none;
            emit changed();
            trackSpace(true);
            pauseThen(token, 0.9, [this] { go(Step::copy); });
        });
}

void SetupModel::trackPhone(const dunmere::ConnectedDeviceInfo& device) {
    UsageFields fields{
        {"connect_seconds", UsageValue::seconds(m_connectSeconds)},
        {"trust_seconds", UsageValue::seconds(m_trustSeconds)},
        {"backup_password", UsageValue::flag(device.backupPassword == dunmere::BackupPassword::on)},
        {"iphones", UsageValue::count(static_cast<long long>(m_deviceIDs.size()))},
        {"ios", UsageValue::version(QString::fromStdString(device.iosVersion))}};
    // Model, capacity and used space are added only when the phone gave them, so a missing figure
    // is left out and not sent as zero.
    if (device.productType)
        fields["model"] = UsageValue::model(QString::fromStdString(*device.productType));
    if (device.capacityBytes)
        fields["capacity_gb"] = UsageValue::gb(*device.capacityBytes);
    if (device.usedDataBytes) {
        fields["used_mb"] = UsageValue::mb(*device.usedDataBytes);
        fields["used_change_mb"] =
            m_services.usage.usedStorageChange(QString::fromStdString(device.udid), *device.usedDataBytes);
    }
    m_services.usage.track("iphone_ready", fields);
}

void SetupModel::trackSpace(bool enough) {
    const fs::path copiesFolder = backupRoot();
    // Free space is measured again here, since the check hands back only a warning or an error.
    // When it cannot be measured, free_mb goes out empty.
    const auto free =
        m_services.acquisition.volumeProbe
            ? dunmere::DiskSpace::availableBytes(copiesFolder, *m_services.acquisition.volumeProbe)
            : dunmere::DiskSpace::availableBytes(copiesFolder);
    m_services.usage.track(
        "space_checked",
        {{"enough", UsageValue::flag(enough)},
         {"external_drive", UsageValue::flag(onExternalDrive(copiesFolder))},
         {"free_mb", free ? std::optional<UsageValue>(UsageValue::mb(*free)) : std::nullopt}});
}

void SetupModel::startPasswordGuide(bool required) {
    // Comes before the test for a chosen phone, so no earlier loop can still change the step, even
    // when the guide does not start.
    cancelPoll();
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    setProblem(std::nullopt);
    setStep(Step::checks);
    // Set again because the guide can also start from a failed copy, after this check had already
    // been passed.
    m_encryptionCheck = CheckItem::problem;
    // A fresh watch for each guide, so sightings from an earlier one do not affect this one or its
    // report.
    m_passwordWatch = BackupPasswordWatch(true);
    m_passwordRouteTaken = required ? UsageValue::word("work") : UsageValue::word("none");
    // A start time also marks the guide as open: endPasswordGuide reports only while it is set.
    m_passwordGuideSince = monotonic();
    m_passwordRoute = required ? PasswordRoute::managed : PasswordRoute::choose;
    emit changed();
    guideRound(beginPoll(), *m_selectedUDID);
}

void SetupModel::guideRound(quint64 token, std::string udid) {
    if (!pollIsCurrent(token))
        return;
    const auto options = m_services.acquisition;
    inBackground([options, udid] { return dunmere::AcquisitionService(options).lookForBackupPassword(udid); },
                 [this, token, udid](Outcome<BackupPasswordWatch::Sighting> outcome) {
                     if (!pollIsCurrent(token))
                         return;
                     // This watch is a member, unlike the one in checksWatchRound, because
                     // endPasswordGuide asks it afterwards whether the phone went away.
                     const auto status =
                         m_passwordWatch.see(outcome.value.value_or(BackupPasswordWatch::Sighting::unknown));
                     emit changed();
                     if (status == BackupPasswordWatch::Status::removed) {
                         m_unlockedPhones.insert(udid);
                         endPasswordGuide(true);
                         // Must follow endPasswordGuide, which clears the route. The other way
                         // round, the removed state would be wiped before anyone saw it. It then
                         // stays up for two seconds before the checks step.
                         m_passwordRoute = PasswordRoute::removed;
                         emit changed();
                         pauseThen(token, 2, [this] { go(Step::checks); });
                         return;
                     }
                     // Every status but removed ends up here, so a locked or unplugged phone does
                     // not end the guide.
                     pauseThen(token, 2, [this, token, udid] { guideRound(token, udid); });
                 });
}

void SetupModel::endPasswordGuide(bool removed) {
    if (m_passwordRoute) {
        m_passwordRoute.reset();
        emit changed();
    }
    // Makes repeated calls harmless: the first takes the start time and sends the report, a later
    // one finds it empty and returns.
    if (!m_passwordGuideSince)
        return;
    const double since = *m_passwordGuideSince;
    m_passwordGuideSince.reset();
    m_services.usage.track("password_guide_ended",
                           {{"route", m_passwordRouteTaken},
                            {"removed", UsageValue::flag(removed)},
                            {"seconds", UsageValue::seconds(monotonic() - since)},
                            {"disconnected", UsageValue::flag(m_passwordWatch.wentAway())}});
}

void SetupModel::choosePasswordRoute(int route) {
    const auto chosen = static_cast<PasswordRoute>(route);
    // Without a route the guide is not open and the choice is ignored. The removed route cannot be
    // chosen, as it is set by guideRound once the phone confirms it.
    if (!m_passwordRoute || chosen == PasswordRoute::removed)
        return;
    switch (chosen) {
    case PasswordRoute::known:
        m_passwordRouteTaken = UsageValue::word("known");
        break;
    case PasswordRoute::forgotCosts:
    case PasswordRoute::forgotSteps:
        m_passwordRouteTaken = UsageValue::word("forgot");
        break;
    case PasswordRoute::managed:
        m_passwordRouteTaken = UsageValue::word("work");
        break;
    // Other routes, such as choose, leave the reported word alone. Going from known back to choose
    // and then ending the guide still reports "known".
    default:
        break;
    }
    m_passwordRoute = chosen;
    emit changed();
}

} // namespace brimvale
