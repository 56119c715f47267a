#pragma once

#include <QDBusConnection>
#include <QString>

namespace brimvale {

// Desktop notifications. A notification that cannot be shown is dropped without error.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& body) = 0;
};

// The freedesktop notification service (org.freedesktop.Notifications.Notify) on the given bus, by
// default the session bus. The call is sent without waiting for the answer.
class DesktopNotifier final : public Notifier {
public:
    DesktopNotifier();
    explicit DesktopNotifier(QDBusConnection bus);

    void notify(const QString& title, const QString& body) override;

private:
    QDBusConnection m_bus;
};

} // namespace brimvale
