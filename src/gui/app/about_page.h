#pragma once
// What the about page says: the notes on the module's operating modes and ports, the maker's
// contact details, its postal address lines and the three web links.
#include <QString>

#include <array>

namespace kx7l::about {

struct tLink
{
    QString sCaption;
    QString sUrl;
};

// Plain text for RichEdit5, lines separated by '\n'.
QString NotesText();

// The contact block above the links in GroupBox17.
QString ContactText();

// The three links, top to bottom (LinkLabel1 to LinkLabel3).
const std::array<tLink, 3>& Links();

// The three address lines at the bottom of GroupBox17 (Label93 to Label95).
const std::array<QString, 3>& AddressLines();

// Rich text for a link label: the caption as an anchor to the URL.
QString LinkLabelText(const tLink& link);

} // namespace kx7l::about
