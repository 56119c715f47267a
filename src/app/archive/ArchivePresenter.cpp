/*
 * Swaps the followed view model or the pausing flag, announces the change, then recomputes.
 */
#include "archive/ArchivePresenter.h"

#include "archive/ArchiveViewModel.h"

namespace brimvale {

ArchiveViewModel* ArchivePresenter::vm() const {
    return m_vm;
}

void ArchivePresenter::setVm(ArchiveViewModel* vm) {
    if (vm == m_vm)
        return;
    // Old connections go first, or the former model would keep triggering `update`.
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    m_vm = vm;
    if (m_vm)
        follow(*m_vm);
    emit vmChanged();
    update();
}

void ArchivePresenter::setPausesClearing(bool pausing) {
    if (pausing == m_pausing)
        return;
    m_pausing = pausing;
    emit pausesClearingChanged();
    update();
}

} // namespace brimvale
