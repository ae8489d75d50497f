// The end-user agreement shipped as "EULA EnUS.rtf": read, and shown as simple HTML (paragraphs and bold
// are all the agreement uses).
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read or is implausibly large.
std::string AgreementFileRead(const std::string& Path);
// Paragraphs (\par) become <p>, bold (\b, \b0) <b>; groups of destinations ({\fonttbl ...}, {\*\...}) and
// other control words are dropped; \'hh and \uN characters are kept as UTF-8.
std::string AgreementRtfToHtml(const std::string& Rtf);
