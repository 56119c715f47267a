#pragma once

#include "core/model/Error.h"

namespace dunmere {

// The operation was stopped through its stop token before it could finish.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

} // namespace dunmere
