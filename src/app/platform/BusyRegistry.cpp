/*
 * Counts running work by kind and tells listeners when the busy or saving state flips. hold()
 * raises a count and returns a token; resetting, destroying or assigning over that token lowers
 * the count again through release(). A token points at its registry without owning it, so the
 * registry must outlive it.
 */
#include "platform/BusyRegistry.h"

#include <utility>

namespace brimvale {

BusyRegistry::Hold::Hold(BusyRegistry* registry, Work work) : m_registry(registry), m_work(work) {}

BusyRegistry::Hold::Hold(Hold&& other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr)), m_work(other.m_work) {}

BusyRegistry::Hold& BusyRegistry::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        reset();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_work = other.m_work;
    }
    return *this;
}

BusyRegistry::Hold::~Hold() {
    reset();
}

void BusyRegistry::Hold::reset() {
    // The pointer is cleared before the release, so a second reset, even from a busyChanged
    // handler, finds nothing to give back.
    if (auto* registry = std::exchange(m_registry, nullptr))
        registry->release(m_work);
}

BusyRegistry::BusyRegistry(QObject* parent) : QObject(parent) {}

BusyRegistry::Hold BusyRegistry::hold(Work work) {
    const bool wasBusy = isBusy();
    const bool wasSaving = isSaving();
    ++m_counts[static_cast<std::size_t>(work)];
    // With archiveCheck held, adding wizardSave signals because saving flips; a second
    // archiveCheck does not.
    if (wasBusy != isBusy() || wasSaving != isSaving())
        emit busyChanged();
    return Hold(this, work);
}

void BusyRegistry::release(Work work) {
    const bool wasBusy = isBusy();
    const bool wasSaving = isSaving();
    auto& count = m_counts[static_cast<std::size_t>(work)];
    if (count > 0)
        --count;
    if (wasBusy != isBusy() || wasSaving != isSaving())
        emit busyChanged();
}

bool BusyRegistry::isHeld(Work work) const {
    return m_counts[static_cast<std::size_t>(work)] > 0;
}

bool BusyRegistry::isBusy() const {
    for (int count : m_counts)
        if (count > 0)
            return true;
    return false;
}

bool BusyRegistry::isSaving() const {
    return isHeld(Work::wizardCopy) || isHeld(Work::wizardSave) || isHeld(Work::syncBackup) ||
           isHeld(Work::syncImport);
}

} // namespace brimvale
