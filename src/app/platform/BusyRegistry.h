#pragma once

#include <QObject>
#include <array>
#include <memory>

namespace brimvale {

// The app-wide record of long work that must not be interrupted: a save, a backup or import of the
// sync sheet, an archive check, an index rebuild. Work holds a `Hold` while it runs; the update model
// postpones a relaunch and the lock screen shows its saving note while the matching work is held. Main thread
// only.
class BusyRegistry : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY busyChanged)

public:
    enum class Work { wizardCopy, wizardSave, syncBackup, syncImport, archiveCheck, indexRebuild };
    Q_ENUM(Work)

    // Held while the work runs; released when destroyed (or reset).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&&) noexcept;
        Hold& operator=(Hold&&) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
        void reset();
        bool isHeld() const { return m_registry != nullptr; }

    private:
        friend class BusyRegistry;
        Hold(BusyRegistry* registry, Work work);
        class BusyRegistry* m_registry = nullptr;
        Work m_work = Work::wizardCopy;
    };

    explicit BusyRegistry(QObject* parent = nullptr);

    [[nodiscard]] Hold hold(Work work);
    bool isHeld(Work work) const;
    // Any work at all is running.
    bool isBusy() const;
    // A copy or save from the iPhone (the wizard's or the sync sheet's) is running.
    bool isSaving() const;

signals:
    void busyChanged();

private:
    void release(Work work);
    std::array<int, 6> m_counts{};
};

} // namespace brimvale
