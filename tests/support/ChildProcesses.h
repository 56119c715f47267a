#pragma once

#include <functional>
#include <vector>

namespace dunmere::test {

// Forks count children that wait on a shared gate and start body at the same moment; each child
// exits with body's result (a thrown exception exits with 1). Returns each child's wait status.
std::vector<int> runTogether(int count, const std::function<int()>& body);

} // namespace dunmere::test
