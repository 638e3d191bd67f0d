#pragma once
#include <stdexcept>
#include <string>

namespace tav {

// A platform failure: what() is the message the user sees in the general
// error report. Orderly ends are not errors and do not use it.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tav
