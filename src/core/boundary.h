// No exception may leave an export: each export runs its body through one of
// these and answers with its family's failure result instead.
#pragma once

namespace tarvo {

template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <class Body>
void guarded_void(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace tarvo
