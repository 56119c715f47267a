/*
 * Serves scripted replies over a loopback socket from an event loop on a second thread. The
 * constructor makes a certificate when HTTPS is asked for, moves a Worker to that thread and waits
 * until it listens. The Worker buffers a connection until a full request is in, picks a reply,
 * records the request and then writes. Both threads meet in State, whose mutex covers the recorded
 * requests and the two reply maps. Sockets are touched on the worker's thread alone, so starting
 * and stopping are posted to it and waited for.
 */
#include "fakes/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <deque>
#include <map>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace brimvale::test {

namespace {

struct TlsIdentity {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// The bytes belong to the BIO, so they are copied into the QByteArray here and the caller can then
// free the BIO.
QByteArray readBio(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so `ext` is freed whether or not the add worked.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// A P-256 key and a self-signed certificate for `host`, valid from a day ago to a day ahead.
TlsIdentity makeTlsIdentity(const QString& host) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr)
        throw std::runtime_error("cannot make a test key");
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial to eight DER bytes: a first byte of 0xff becomes 0x7f,
    // where 0xff would need a leading zero byte to stay positive.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // The field counts from zero, so 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(cert, 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    // This pointer is into the certificate, so the entry added below changes the subject in place.
    // The issuer is copied from it afterwards, as a self-signed certificate needs equal names.
    X509_NAME* name = X509_get_subject_name(cert);
    const QByteArray hostUtf8 = host.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(hostUtf8.constData()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    const bool isIp = !host.isEmpty() && (host.front().isDigit() || host.contains(QLatin1Char(':')));
    const QByteArray san = (isIp ? QByteArrayLiteral("IP:") : QByteArrayLiteral("DNS:")) + hostUtf8;
    // Signing comes last because the signature covers the extensions. X509_sign returns the
    // signature's length, hence the test against zero.
    const bool ok = addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
                    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
                    addExtension(cert, NID_ext_key_usage, "serverAuth") &&
                    addExtension(cert, NID_subject_alt_name, san.constData()) &&
                    X509_sign(cert, key, EVP_sha256()) > 0;
    TlsIdentity identity;
    if (ok) {
        BIO* certBio = BIO_new(BIO_s_mem());
        BIO* keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, cert);
        PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
        identity = {readBio(certBio), readBio(keyBio)};
        BIO_free(certBio);
        BIO_free(keyBio);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("cannot make a test certificate");
    return identity;
}

QByteArray reasonPhrase(int status) {
    static const QHash<int, QByteArray> phrases = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {410, "Gone"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
    };
    return phrases.value(status, "Status");
}

} // namespace

struct TestHttpServer::State {
    mutable QMutex mutex;
    QList<Request> requests;
    std::map<QByteArray, Reply> standing;
    std::map<QByteArray, std::deque<Reply>> queued;

    // Takes a queued reply first, then the standing one, then 404. With a standing 200 and one
    // queued 503, the first request gets 503 and the next 200. A used-up queue stays in the map,
    // so emptiness is tested too.
    Reply replyFor(const QByteArray& path) {
        QMutexLocker lock(&mutex);
        auto queue = queued.find(path);
        if (queue != queued.end() && !queue->second.empty()) {
            Reply reply = std::move(queue->second.front());
            queue->second.pop_front();
            return reply;
        }
        auto found = standing.find(path);
        if (found != standing.end())
            return found->second;
        return Reply::text(404, "not found");
    }
};

// Lives on the server's thread: owns the listening socket and every connection.
class TestHttpServer::Worker : public QObject {
public:
    Worker(std::shared_ptr<State> state, bool tls, QSslCertificate cert, QSslKey key)
        : m_state(std::move(state)), m_tls(tls), m_cert(std::move(cert)), m_key(std::move(key)) {}

    // Must run on the worker's thread, which then owns the listener. Port 0 asks the system for a
    // free port; a return of 0 means listening failed.
    quint16 listen() {
        m_server = new Listener(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
        return m_server->serverPort();
    }

    // Also runs on the worker's thread. Sockets are deleted here and not later, while the maps
    // their destroyed handlers edit still exist. The listener has no parent, so it is deleted by
    // hand.
    void stop() {
        if (m_server != nullptr)
            m_server->close();
        const auto sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket* socket : sockets) {
            socket->abort();
            delete socket;
        }
        delete m_server;
        m_server = nullptr;
    }

private:
    class Listener : public QTcpServer {
    public:
        explicit Listener(Worker* worker) : QTcpServer(nullptr), m_worker(worker) {}

    protected:
        void incomingConnection(qintptr descriptor) override {
            QTcpSocket* socket = nullptr;
            if (m_worker->m_tls) {
                auto* tls = new QSslSocket(m_worker);
                if (!tls->setSocketDescriptor(descriptor)) {
                    delete tls;
                    return;
                }
                tls->setLocalCertificate(m_worker->m_cert);
                tls->setPrivateKey(m_worker->m_key);
                tls->setPeerVerifyMode(QSslSocket::VerifyNone);
                QObject::connect(tls, &QSslSocket::sslErrors, tls,
                                 [tls](const QList<QSslError>&) { tls->abort(); });
                tls->startServerEncryption();
                socket = tls;
            } else {
                socket = new QTcpSocket(m_worker);
                if (!socket->setSocketDescriptor(descriptor)) {
                    delete socket;
                    return;
                }
            }
            // The socket is queued before its TLS handshake is finished; readyRead later fires for
            // decrypted bytes, so readFrom is the same for both schemes.
            addPendingConnection(socket);
        }

    private:
        Worker* m_worker;
    };

    void acceptPending() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A later connection may reuse the address of a deleted socket: forget its state.
            QObject::connect(socket, &QObject::destroyed, this, [this, socket] {
                m_buffers.remove(socket);
                m_answered.remove(socket);
            });
        }
    }

    // Called as bytes arrive: it returns early until the headers and then the whole body are in,
    // parsing from the start of the buffer each time. Bytes after an answered request are ignored,
    // so a connection serves one request.
    void readFrom(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (m_answered.value(socket))
            return;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Splitting on the line feed leaves a carriage return behind, which trimmed() removes.
        // value() gives an empty array for an absent part.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray name = line.left(colon).trimmed();
            QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            request.headers.append({name, value});
        }
        // The blank line takes four bytes. With headerEnd 100 and a length of 20, the body starts
        // at 104 and the buffer must hold 124 bytes.
        const qsizetype bodyStart = headerEnd + 4;
        if (buffer.size() - bodyStart < contentLength)
            return;
        request.body = buffer.mid(bodyStart, contentLength);
        m_answered[socket] = true;
        // The reply is picked before the request is recorded, so a reply queued after seeing the
        // request goes to a later one. Recording precedes the write, so a client holding the
        // answer finds its request counted. replyFor locks the same non-recursive mutex, so it is
        // called outside the lock below.
        const Reply reply = m_state->replyFor(request.path);
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->requests.append(request);
        }
        if (reply.neverAnswer)
            return;
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        bool hasType = false;
        for (const auto& [name, value] : reply.headers) {
            hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
            out += name + ": " + value + "\r\n";
        }
        if (!hasType)
            out += "Content-Type: application/octet-stream\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        socket->write(out);
        // Closes only after the pending bytes are written; abort() would drop them.
        socket->disconnectFromHost();
    }

    std::shared_ptr<State> m_state;
    bool m_tls;
    QSslCertificate m_cert;
    QSslKey m_key;
    Listener* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, bool> m_answered;
};

QByteArray TestHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Tells a header sent with an empty value from an absent one, which header() cannot.
bool TestHttpServer::Request::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TestHttpServer::Reply TestHttpServer::Reply::json(int status, const QByteArray& body) {
    return {status, body, {{"Content-Type", "application/json"}}, false};
}

TestHttpServer::Reply TestHttpServer::Reply::text(int status, const QByteArray& body) {
    return {status, body, {{"Content-Type", "text/plain"}}, false};
}

TestHttpServer::Reply TestHttpServer::Reply::redirect(const QByteArray& location, int status) {
    return {status, {}, {{"Location", location}}, false};
}

TestHttpServer::Reply TestHttpServer::Reply::silence() {
    Reply reply;
    reply.neverAnswer = true;
    return reply;
}

TestHttpServer::TestHttpServer() : TestHttpServer(Options{}) {}

TestHttpServer::TestHttpServer(Options options)
    : m_state(std::make_shared<State>()), m_options(std::move(options)) {
    const bool tls = m_options.scheme == Scheme::https;
    QSslCertificate cert;
    QSslKey key;
    if (tls) {
        const TlsIdentity identity = makeTlsIdentity(m_options.certificateHost);
        cert = QSslCertificate(identity.certificatePem, QSsl::Pem);
        key = QSslKey(identity.keyPem, QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || key.isNull())
            throw std::runtime_error("cannot load the test certificate");
    }
    m_thread = std::make_unique<QThread>();
    m_worker = new Worker(m_state, tls, cert, key);
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // Blocks until listen() has returned on the worker's thread, so `m_port` is written before it
    // is read below. The thread must already be running, or this would wait for ever.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    if (m_port == 0)
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    m_certPem = cert.isNull() ? QByteArray() : cert.toPem();
    m_cert = cert;
}

// Sockets are closed while the event loop can still take the posted call, so this comes before
// quit(). The Worker itself is deleted through the thread's finished signal.
TestHttpServer::~TestHttpServer() {
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

quint16 TestHttpServer::port() const {
    return m_port;
}

QUrl TestHttpServer::url(const QString& path) const {
    const QString scheme =
        m_options.scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http");
    // `path` is put in last, so a sequence such as "%20" inside it is not mistaken for a
    // placeholder.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
}

QSslCertificate TestHttpServer::certificate() const {
    return m_cert;
}
QByteArray TestHttpServer::certificatePem() const {
    return m_certPem;
}

void TestHttpServer::setReply(const QByteArray& path, Reply reply) {
    QMutexLocker lock(&m_state->mutex);
    m_state->standing[path] = std::move(reply);
}

void TestHttpServer::queueReply(const QByteArray& path, Reply reply) {
    QMutexLocker lock(&m_state->mutex);
    m_state->queued[path].push_back(std::move(reply));
}

QList<TestHttpServer::Request> TestHttpServer::requests() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

int TestHttpServer::requestCount() const {
    QMutexLocker lock(&m_state->mutex);
    return static_cast<int>(m_state->requests.size());
}

void TestHttpServer::clearRequests() {
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

// `count` is a total since the last clearRequests(), not a number of new requests: after two,
// waiting for one more means passing 3. Events are processed between checks so that a client
// living on this thread can go on sending.
bool TestHttpServer::waitForRequests(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace brimvale::test
