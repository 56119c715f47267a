/*
 * Checks the account password through a PAM conversation. authenticate turns the password into
 * bytes, wipes the caller's string, picks a service and hands the bytes to converse, which PAM
 * calls back during the check. Both the authentication and the account step must succeed, and the
 * bytes are wiped on each way out. canAuthenticate uses the same service lookup, made afresh on
 * each call, so a service file added later is noticed.
 */
#include "platform/OwnerAuth.h"

#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace brimvale {

namespace {

// Answers the password prompt with the password and every other message with nothing.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // PAM takes one reply per message and frees the array and its strings with free, hence calloc
    // and strndup. The zeroed entries leave resp null for messages that need no answer.
    auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (replies == nullptr)
        return PAM_BUF_ERR;
    const QByteArray* password = static_cast<const QByteArray*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            replies[i].resp = strndup(password->constData(), size_t(password->size()));
            if (replies[i].resp == nullptr) {
                // PAM gets no array on failure, so the copies made for earlier prompts are wiped
                // and freed here; entries without an answer are null and skipped.
                for (int j = 0; j < i; ++j) {
                    if (replies[j].resp != nullptr) {
                        OPENSSL_cleanse(replies[j].resp, std::strlen(replies[j].resp));
                        std::free(replies[j].resp);
                    }
                }
                std::free(replies);
                return PAM_BUF_ERR;
            }
        } else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            // Nothing else is asked of the user here; an unexpected visible prompt fails the proof.
            for (int j = 0; j < i; ++j) {
                if (replies[j].resp != nullptr) {
                    OPENSSL_cleanse(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
            }
            std::free(replies);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

void wipe(QString& secret) {
    // The size counts QChars of two bytes, so 8 characters mean 16 bytes to overwrite, before
    // clear lets go of the buffer.
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

void wipe(QByteArray& secret) {
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

PamOwnerAuth::PamOwnerAuth(QString user, QStringList serviceFolders)
    : m_user(std::move(user)), m_serviceFolders(std::move(serviceFolders)) {}

QString PamOwnerAuth::currentUser() {
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QStringList PamOwnerAuth::defaultServiceFolders() {
    return {QStringLiteral("/etc/pam.d"), QStringLiteral("/usr/lib/pam.d")};
}

QString PamOwnerAuth::service() const {
    // The name is the outer loop, so "brimvale" in the last folder still wins over "other" in the
    // first.
    for (const char* name : {kService, kFallbackService})
        for (const QString& folder : m_serviceFolders)
            if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isFile())
                return QLatin1String(name);
    return {};
}

bool PamOwnerAuth::canAuthenticate() const {
    return !m_user.isEmpty() && !service().isEmpty();
}

bool PamOwnerAuth::authenticate(QString& password) {
    QByteArray bytes = password.toUtf8();
    wipe(password);
    const QByteArray service = this->service().toLatin1();
    // converse copies the password as a C string, so "ab", a zero byte and "cd" would be checked
    // as just "ab"; such input is refused.
    if (m_user.isEmpty() || service.isEmpty() || bytes.isEmpty() || bytes.contains('\0')) {
        wipe(bytes);
        return false;
    }
    // PAM keeps the pointer to bytes, so bytes must stay alive and unwiped until pam_end.
    const struct pam_conv conversation = {converse, &bytes};
    pam_handle_t* handle = nullptr;
    const QByteArray user = m_user.toLocal8Bit();
    int status = pam_start(service.constData(), user.constData(), &conversation, &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (handle != nullptr)
        pam_end(handle, status);
    wipe(bytes);
    return status == PAM_SUCCESS;
}

} // namespace brimvale
