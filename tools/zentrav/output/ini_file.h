// The host's ini file on disk, behind the library's ini-file interface.
#ifndef ZENTRAV_TOOLS_INI_FILE_H
#define ZENTRAV_TOOLS_INI_FILE_H

#include <memory>
#include <string>

#include "ZentravComm.h"

// Holds the lines of one ini file in memory. The constructor loads what the file holds
// (a missing file starts empty); WriteString changes the value of the key's line, or adds
// a line (and a section) for a new key, and Save() writes it back: every other line stays
// byte for byte as it was (comments, unknown lines, spacing, line ends). Texts are stored
// as UTF-8; keys and sections match without regard to case, as in Windows ini files. A
// file that is not ini text (binary bytes, or lines but no [section]) is not loaded.
class IniFileOnDisk : public ZentravIniFile {
  public:
    explicit IniFileOnDisk(std::string path);
    ~IniFileOnDisk() override;
    IniFileOnDisk(const IniFileOnDisk &) = delete;
    IniFileOnDisk &operator=(const IniFileOnDisk &) = delete;

    // False when the file exists but could not be read or is not ini text; Save() then
    // refuses to overwrite it, and Problem() says why ("it has no [section], not ini text").
    bool Loaded() const;
    const std::string &Problem() const;

    void WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                     const ZentravWideChar *value) override;

    // The value of a key (UTF-8), or fallback when there is none.
    std::string ReadString(const std::string &section, const std::string &ident,
                           const std::string &fallback = std::string()) const;

    // Writes the file. True when every byte reached the file.
    bool Save();
    // Writes to another path (a temporary file that the caller renames into place).
    bool SaveTo(const std::string &path);

  private:
    struct State;
    std::string path_;
    std::unique_ptr<State> state_;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. A null text gives "".
std::string Utf16ToUtf8(const ZentravWideChar *text);

#endif
