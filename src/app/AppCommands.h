#pragma once

#include <QObject>
#include <QString>

namespace brimvale {

class AppLock;
class ArchiveViewModel;
class UpdateModel;

// Which menu commands are offered and enabled, from the models' state.
struct MenuRules {
    struct Inputs {
        bool locked = false;
        // A lock was set up (its record is present or cannot be read).
        bool lockOn = false;
        bool canCheckForUpdates = false;
        bool archiveExists = false;
    };
    bool checkForUpdates = false;
    // The lock item is in the menu at all, and whether it can be chosen.
    bool lockShown = false;
    bool lockEnabled = false;
    bool saveNewMedia = false;
    bool exportDiagnostics = false;

    static MenuRules of(const Inputs& inputs);
    bool operator==(const MenuRules&) const = default;
};

// The main window's menu commands: their texts, whether each is offered, and their actions. An
// action that is not enabled does nothing, so a shortcut can never go around its rule.
class AppCommands : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checkForUpdatesEnabled READ checkForUpdatesEnabled NOTIFY changed)
    Q_PROPERTY(bool lockShown READ lockShown NOTIFY changed)
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY changed)
    Q_PROPERTY(bool saveNewMediaEnabled READ saveNewMediaEnabled NOTIFY changed)
    Q_PROPERTY(bool exportDiagnosticsEnabled READ exportDiagnosticsEnabled NOTIFY changed)
    Q_PROPERTY(QString lockTitle READ lockTitle CONSTANT)

public:
    AppCommands(AppLock& lock, ArchiveViewModel& archive, UpdateModel& updates, QObject* parent = nullptr);

    MenuRules rules() const;
    bool checkForUpdatesEnabled() const { return rules().checkForUpdates; }
    bool lockShown() const { return rules().lockShown; }
    bool lockEnabled() const { return rules().lockEnabled; }
    bool saveNewMediaEnabled() const { return rules().saveNewMedia; }
    bool exportDiagnosticsEnabled() const { return rules().exportDiagnostics; }
    // "Lock " and the product's name.
    static QString lockTitle();

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void lock();
    // The wizard from its connect step for a later save (any running wizard work is cancelled).
    Q_INVOKABLE void saveNewMedia();
    Q_INVOKABLE void exportDiagnostics();

signals:
    void changed();

private:
    AppLock& m_lock;
    ArchiveViewModel& m_archive;
    UpdateModel& m_updates;
};

} // namespace brimvale
