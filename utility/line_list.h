#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace UtilsLib {

// A first-in first-out list of lines stored compactly: each line is its length (a variable
// length number, one byte up to 127) followed by its bytes, packed into blocks of about 64 KiB.
// A waiting line costs its bytes plus one to five, and an empty line one byte, where a list of
// std::string objects costs at least 32 bytes a line; floods of short or empty lines therefore
// cost little more than their text. Not locked: CSafetyStrBuffer guards one for several
// threads, and a producer fills one of its own before handing it over.
class CLineList {
public:
    CLineList() = default;
    CLineList(CLineList&&) noexcept = default;
    CLineList& operator=(CLineList&&) noexcept = default;
    CLineList(const CLineList&) = delete;
    CLineList& operator=(const CLineList&) = delete;

    // Appends one line at the end.
    void Add(std::string_view line);
    // Appends the line made of `head`, `tail` and `last` in that order (no string is built
    // for it).
    void Add(std::string_view head, std::string_view tail, std::string_view last = {});
    // Appends `count` empty lines at the end.
    void AddEmpty(size_t count);
    // Appends every line of `other` in order and leaves `other` empty. Blocks that are well
    // filled move over as they are; the lines of others are copied, so that a list that takes
    // many small lists holds few half-empty blocks.
    void Append(CLineList& other);
    // Puts `lines` at the head, in order, ahead of every line in the list.
    void Prepend(const std::vector<std::string>& lines);

    // Moves up to `max_count` lines from the head to the end of `out`, in order; how many.
    size_t TakeUpTo(size_t max_count, std::vector<std::string>& out);
    // Removes up to `count` lines from the head; how many.
    size_t DropFirst(size_t count);
    // Removes every line.
    void Clear();
    // Appends a view of every line, in order, to the end of `out`; the views are valid until
    // the list changes.
    void ViewsTo(std::vector<std::string_view>& out) const;

    size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // The lines' bytes, each line counted with two more (its line end in a file), so that
    // empty lines count too.
    size_t TextBytes() const { return m_text_bytes; }
    // The memory the list holds for its lines (the blocks' capacity).
    size_t MemoryBytes() const { return m_memory_bytes; }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t begin = 0;  // first byte not yet taken
        size_t end = 0;    // first byte not yet written
        size_t lines = 0;  // lines between begin and end
        size_t text = 0;   // their TextBytes()
    };
    // Room for `bytes` more at the end: the last block, or a new one of at least kBlockBytes.
    Block& BackWithRoom(size_t bytes);
    Block MakeBlock(size_t capacity);
    void PopFront();
    // The first block that holds lines (the spent ones before it released); only while lines
    // are in the list.
    Block& Head();
    // Removes the line at the head and returns it (valid until the list changes again).
    std::string_view TakeHead();
    // Releases spent blocks at the head, so that taken lines give their memory back at once.
    void ReleaseSpentHead();
    // Reads the line at the head of `block` and advances past it.
    static std::string_view Next(Block& block);

    std::deque<Block> m_blocks;
    size_t m_count = 0;
    size_t m_text_bytes = 0;
    size_t m_memory_bytes = 0;
};

}  // namespace UtilsLib
