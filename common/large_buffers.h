// Room for the long per-sample lists of a large curve.  Fresh memory of
// that size, faulted in a 4 KiB page at a time at its first use, costs more
// at a million samples than the arithmetic on it; so the lists' storage asks
// for 2 MiB pages where the system gives them, and has all its pages mapped
// in one call before it is first written.  The lists stay ordinary
// std::vectors: only how their pages arrive differs.
#pragma once

#include <cstddef>
#include <vector>

namespace flow {

// Asks for large pages over the whole ones in [data, data + bytes), then
// has the range's pages mapped; nothing for less than a large page, and
// either is skipped where the system does not offer it: the memory is then
// faulted in at first use as usual.
void prepare_large(void* data, std::size_t bytes);

// Gives `list` room for `count` elements, prepared before it is first
// written, keeping what it holds; nothing where it has the room already.
template <typename T>
void prepare_room(std::vector<T>& list, std::size_t count) {
  if (count <= list.capacity()) return;
  std::vector<T> room;
  room.reserve(count);
  prepare_large(room.data(), count * sizeof(T));
  room.assign(list.begin(), list.end());
  list.swap(room);
}

// list.resize(count), its new storage prepared before it is first written.
template <typename T>
void resize_large(std::vector<T>& list, std::size_t count) {
  prepare_room(list, count);
  list.resize(count);
}

// list = [first, last), each element converted to T, its storage prepared
// before it is first written.
template <typename T, typename Iterator>
void assign_large(std::vector<T>& list, Iterator first, Iterator last) {
  list.clear();
  prepare_room(list, static_cast<std::size_t>(last - first));
  list.assign(first, last);
}

}  // namespace flow
