// What the history refuses, in its own words: a course file that is not one, a device
// that does not say who it is. The programs turn it into their own failures; the kind
// says whether the caller asked for something wrong or the history could not do it.
#ifndef ZENTRAV_HISTORY_HISTORY_ERROR_H
#define ZENTRAV_HISTORY_HISTORY_ERROR_H

#include <stdexcept>
#include <string>

namespace zentrav::history {

class HistoryError : public std::runtime_error {
  public:
    enum Kind {
        kFailed, // what came from the device or the store cannot be kept
        kUsage,  // the caller gave something that is not what it must be
    };
    HistoryError(Kind kind, const std::string &message)
        : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

} // namespace zentrav::history

#endif
