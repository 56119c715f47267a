#pragma once

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <memory>
#include <vector>

namespace brimvale::test {

// A private message bus, with python3-dbusmock services on it where a test starts them; tests skip
// where the tools are absent.
class MockBus {
public:
    MockBus() {
        if (!QFile::exists(QStringLiteral("/usr/bin/dbus-daemon")))
            return;
        m_daemon.start(
            QStringLiteral("/usr/bin/dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("mockbus-%1").arg(reinterpret_cast<quintptr>(this));
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
    }
    ~MockBus() {
        for (auto& mock : m_mocks) {
            mock->kill();
            mock->waitForFinished();
        }
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        for (const QString& name : m_others)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    bool ready() const { return m_bus && m_bus->isConnected(); }
    QDBusConnection& bus() { return *m_bus; }
    // Another connection to this bus, under a name of the test's (unique in the process).
    QDBusConnection connect(const QString& name) {
        m_others << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    // Starts a dbusmock template on this bus and waits until its name is owned.
    bool startTemplate(const QString& name, const QString& service) {
        return start({QStringLiteral("--template"), name}, service);
    }
    // Starts a bare dbusmock object (methods are added through its Mock interface) and waits for its name.
    bool startObject(const QString& service, const QString& path, const QString& interface) {
        return start({service, path, interface}, service);
    }

    // The calls of `method` that the mock at `path` answered, oldest first, each as its arguments (string
    // lists as QStringList, other containers as QDBusArgument). Waits up to five seconds for a first call,
    // delivering this thread's events meanwhile.
    QList<QVariantList> callsOf(const QString& service, const QString& path, const QString& method) {
        QList<QVariantList> calls;
        for (int i = 0; i < 500 && (calls = recordedCalls(service, path, method)).isEmpty(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return calls;
    }

private:
    QList<QVariantList> recordedCalls(const QString& service, const QString& path, const QString& method) {
        const QDBusMessage reply = m_bus->call(
            QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                           QStringLiteral("GetMethodCalls"))
            << method);
        QList<QVariantList> calls;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return calls;
        const auto array = reply.arguments().at(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            array.beginStructure();
            quint64 time = 0;
            QVariantList arguments;
            array >> time;
            array.beginArray();
            while (!array.atEnd()) {
                QDBusVariant value;
                array >> value;
                QVariant v = value.variant();
                if (v.canConvert<QDBusArgument>() &&
                    v.value<QDBusArgument>().currentSignature() == QLatin1String("as")) {
                    QStringList list;
                    v.value<QDBusArgument>() >> list;
                    v = list;
                }
                arguments << v;
            }
            array.endArray();
            array.endStructure();
            calls << arguments;
        }
        array.endArray();
        return calls;
    }

    bool start(const QStringList& arguments, const QString& service) {
        if (!QFile::exists(kPython))
            return false;
        auto mock = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        mock->setProcessEnvironment(env);
        mock->start(kPython, QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                         QStringLiteral("--session")} +
                                 arguments);
        if (!mock->waitForStarted())
            return false;
        m_mocks.push_back(std::move(mock));
        // The service takes a moment to start; wait for its name, for at most ten seconds.
        for (int i = 0; i < 1000; ++i) {
            if (m_bus->interface()->isServiceRegistered(service))
                return true;
            if (m_mocks.back()->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        return false;
    }

    static inline const QString kPython = QStringLiteral("/usr/bin/python3");
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QStringList m_others;
    std::unique_ptr<QDBusConnection> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_mocks;
};

} // namespace brimvale::test
