#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace brimvale {

// Keeps the computer from going idle (screen blanking, idle suspend) while long work runs. Begin and end
// are idempotent: a second begin keeps the first hold and its reason. Main thread only.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void begin(const QString& reason) = 0;
    virtual void end() = 0;
    virtual bool held() const = 0;
};

// logind's idle inhibitor: Inhibit("idle", who, reason, "block") on the given bus hands back a file
// descriptor that holds the inhibitor until it is closed. Without a bus or a logind answering on it,
// nothing is held and nothing is reported. Destruction releases a held inhibitor.
class LogindKeepAwake final : public KeepAwake {
public:
    // The system bus, where logind lives.
    LogindKeepAwake();
    explicit LogindKeepAwake(QDBusConnection bus);
    ~LogindKeepAwake() override;

    void begin(const QString& reason) override;
    void end() override;
    bool held() const override { return m_held; }

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_held = false;
};

} // namespace brimvale
