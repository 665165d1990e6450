#pragma once
// The one mail message of the window: filled anew by every send, composed
// into the bytes that go to the server.

#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

#include "mail/mail_address.h"

namespace mail {

struct ComposedMessage {
    std::string bytes;    // header and body, lines ended by CR LF
    std::string charset;  // the character set the body went out in
};

class MailMessage {
public:
    // The character set the text should go out in.
    std::string charset = "big5";
    QString subject;
    QString body;  // each line followed by CR LF
    MailAddress from;
    std::vector<MailAddress> recipients;

    // Throw AddressError for an address that cannot go out.
    void setFrom(const QString& text) { from = parseAddress(text); }
    void setRecipients(const QString& text) { recipients = parseAddressList(text); }

    std::string envelopeFrom() const;
    std::vector<std::string> envelopeRecipients() const;

    // A plain-text message of the highest priority: From, To, Subject, Date,
    // Message-ID, the MIME fields and the three priority fields, then the
    // body in quoted-printable. A part (the subject, the body, a display
    // name) the character set cannot carry goes out in UTF-8 instead, so
    // nothing arrives corrupted; the other parts keep the character set.
    ComposedMessage compose(const QDateTime& date, const std::string& hostName) const;
};

}  // namespace mail
