#include "platform/KeepAwake.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace brimvale {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
// How long a call may wait for logind; a missing service answers at once.
constexpr int kCallTimeoutMs = 3000;

} // namespace

LogindKeepAwake::LogindKeepAwake() : LogindKeepAwake(QDBusConnection::systemBus()) {}

LogindKeepAwake::LogindKeepAwake(QDBusConnection bus) : m_bus(std::move(bus)) {}

LogindKeepAwake::~LogindKeepAwake() {
    end();
}

void LogindKeepAwake::begin(const QString& reason) {
    if (m_held || !m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Brimvale") << reason << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid())
        return;
    m_inhibitor = reply.value();
    m_held = true;
}

void LogindKeepAwake::end() {
    if (!m_held)
        return;
    // The inhibitor lasts as long as any copy of its descriptor is open; this is the only copy.
    m_inhibitor = QDBusUnixFileDescriptor();
    m_held = false;
}

} // namespace brimvale
