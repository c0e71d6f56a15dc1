// Room for the long per-sample lists of a large curve.  Fresh memory of
// that size is page-faulted in 4 KiB at a time, which at a million samples
// costs more than the arithmetic on it; where the system lets a program ask
// for 2 MiB pages on its own memory, the lists ask for them before their
// first use.  The lists stay ordinary std::vectors: only their pages differ.
#pragma once

#include <cstddef>
#include <vector>

namespace flow {

// Asks for large pages over [data, data + bytes), where there is at least
// one whole large page in it; a no-op elsewhere and on systems without them.
void advise_large_pages(void* data, std::size_t bytes);

// list.resize(count), its new storage advised before it is first written.
template <typename T>
void resize_large(std::vector<T>& list, std::size_t count) {
  if (count > list.capacity()) {
    std::vector<T> room;
    room.reserve(count);
    advise_large_pages(room.data(), count * sizeof(T));
    room.assign(list.begin(), list.end());
    list.swap(room);
  }
  list.resize(count);
}

// list = [first, last), each element converted to T, its storage advised
// before it is first written.
template <typename T, typename Iterator>
void assign_large(std::vector<T>& list, Iterator first, Iterator last) {
  const auto count = static_cast<std::size_t>(last - first);
  if (count > list.capacity()) {
    std::vector<T> room;
    room.reserve(count);
    advise_large_pages(room.data(), count * sizeof(T));
    list.swap(room);
  }
  list.assign(first, last);
}

}  // namespace flow
