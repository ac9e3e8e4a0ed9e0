#pragma once
// CFirmwareImage: one firmware image, read once from its Intel HEX text. Reading it decodes every
// line into its record, judges the image whole or names its first fault and line (the rules of
// ImageCheck.h), and lays out the flash range and CRC that READ_CRC asks about. Nothing changes
// it afterwards: the records that were judged are the records sent, byte for byte, and the
// updates of several tablets read one image at once.
//
// An image that is not whole keeps its verdict only: no records, no range. Nothing of it may
// reach a tablet.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "image/FlashLayout.h"
#include "image/ImageCheck.h"
#include "imagelib/HexLineList.h"

// The longest record, in bytes: 255 data bytes and count, address (2), type and checksum.
constexpr std::size_t kLongestRecord = 260;

class CFirmwareImage {
public:
    // An image without lines (verdict NoLines).
    CFirmwareImage();

    // Reads the text of a file: lines end at LF, one CR before the LF is dropped (LF and CR LF
    // files read alike), and a last line without its line end counts.
    [[nodiscard]] static CFirmwareImage FromText(std::string_view text);
    // Reads lines as the image library hands them out, each ending in one LF (or in nothing at
    // the very end).
    [[nodiscard]] static CFirmwareImage FromLines(const HexLineList& lines);

    // The whole-image verdict: no fault, or the first fault and its line.
    [[nodiscard]] const CImageCheckResult& Verdict() const { return m_verdict; }
    [[nodiscard]] bool Whole() const { return m_verdict.Ok(); }

    // The records to send, in the order of their lines: every line up to and including the
    // end-of-file record (the blank lines after it are no records). None when not whole.
    [[nodiscard]] std::size_t RecordCount() const { return m_records.size(); }
    // Count, address (2), type, data, checksum: 5 + count bytes.
    [[nodiscard]] std::span<const std::uint8_t> Record(std::size_t index) const;
    // The 1-based line of the text the record was read from.
    [[nodiscard]] std::int32_t RecordLine(std::size_t index) const { return m_records[index].line; }

    // The records as a range of byte spans, for the flash layout (FlashLayout.h).
    class CRecords {
    public:
        class CIterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::span<const std::uint8_t>;
            using difference_type = std::ptrdiff_t;
            CIterator() = default;
            CIterator(const CFirmwareImage* image, std::size_t index)
                : m_image(image), m_index(index) {}
            value_type operator*() const { return m_image->Record(m_index); }
            CIterator& operator++() {
                ++m_index;
                return *this;
            }
            bool operator==(const CIterator& other) const { return m_index == other.m_index; }

        private:
            const CFirmwareImage* m_image = nullptr;
            std::size_t m_index = 0;
        };
        explicit CRecords(const CFirmwareImage& image) : m_image(image) {}
        [[nodiscard]] CIterator begin() const { return {&m_image, 0}; }
        [[nodiscard]] CIterator end() const { return {&m_image, m_image.RecordCount()}; }

    private:
        const CFirmwareImage& m_image;
    };
    [[nodiscard]] CRecords Records() const { return CRecords(*this); }

    // The flash range the records cover, with its CRC: READ_CRC's three values. Empty (all
    // zero) when not whole.
    [[nodiscard]] const CFlashRange& Range() const { return m_range; }
    // The range's bytes as the records leave the flash, laid out anew on each call.
    [[nodiscard]] std::vector<std::uint8_t> FlashBytes() const;

private:
    friend class CFirmwareImageReader;

    struct CRecordAt {
        std::uint32_t offset;  // of its first byte in m_bytes
        std::int32_t line;
    };

    CImageCheckResult m_verdict;
    std::vector<CRecordAt> m_records;
    std::vector<std::uint8_t> m_bytes;  // every record's bytes, back to back
    CFlashRange m_range;
};
