#pragma once
// Mail addresses as the mail tab's fields hold them: a bare address, or a
// display name followed by the address in angle brackets.

#include <QString>
#include <stdexcept>
#include <vector>

namespace mail {

// An address that cannot go into a message or an SMTP command (control
// characters would start a new header line or command).
class AddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MailAddress {
    QString name;     // display name, may be empty
    QString address;  // the bare address
};

// One entry; blanks around it are dropped. The empty text gives an empty
// address. Throws AddressError for control characters or stray brackets.
MailAddress parseAddress(const QString& text);

// The recipient text: entries split at "," and ";" (and their full-width
// forms "，" and "；") standing outside double quotes and parentheses, blanks around each dropped, empty entries skipped;
// a text of blanks only gives an empty list.
std::vector<MailAddress> parseAddressList(const QString& text);

}  // namespace mail
