#pragma once

#include "archive/ArchiveViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// What every screen presenter shares: the view model it follows and whether an urgent notice pauses
// clearing. A subclass says which of the model's changes it follows and recomputes in `update`.
class ArchivePresenter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(brimvale::ArchiveViewModel* vm READ vm WRITE setVm NOTIFY vmChanged)
    Q_PROPERTY(bool pausesClearing READ pausesClearing WRITE setPausesClearing NOTIFY pausesClearingChanged)

public:
    using QObject::QObject;

    ArchiveViewModel* vm() const;
    void setVm(ArchiveViewModel* vm);
    bool pausesClearing() const { return m_pausing; }
    void setPausesClearing(bool pausing);

signals:
    void vmChanged();
    void pausesClearingChanged();

protected:
    // Connects the model's signals this presenter follows to `update`.
    virtual void follow(ArchiveViewModel& vm) = 0;
    virtual void update() = 0;
    const QPointer<ArchiveViewModel>& model() const { return m_vm; }

private:
    QPointer<ArchiveViewModel> m_vm;
    bool m_pausing = false;
};

} // namespace brimvale
