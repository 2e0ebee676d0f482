#pragma once
// The user name and password boxes hold what the module can store: at most 14 bytes in its code
// page (a Chinese character takes two) and only characters that code page has. The boxes' own
// length limit counts characters, so 14 Chinese ones would pass it and make a token too long to
// send; this validator refuses the keystroke instead.
#include "model/module_credentials.h"

#include <QValidator>

namespace kx7l {

class tCredentialValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return input.isEmpty() || CredentialTextProblem(input.toStdString()).empty() ? Acceptable : Invalid;
    }
};

} // namespace kx7l
