/*
 * Writes fixed-width integers and raw bytes at absolute positions into a buffer the caller owns,
 * in little- or big-endian order. Every write goes through Place, which checks the range with
 * FByteReader::Fits and returns a pointer only when the bytes fit.
 */
#include "foundation/FByteWriter.h"

#include <cstdlib>
#include <cstring>

// A null buffer is given size 0, so Place finds no room in it.
FByteWriter::FByteWriter(void* data, size_t size, OverrunHandler onOverrun)
    : m_pData(static_cast<uint8_t*>(data)), m_Size(data ? size : 0), m_OnOverrun(onOverrun)
{
}

uint8_t* FByteWriter::Place(size_t position, size_t count) const
{
    if (!FByteReader::Fits(m_Size, position, count)) {
        m_OnOverrun("write outside the buffer");
        std::abort(); // the handler must throw; never write past the buffer if it did not
    }
    return m_pData + position;
}

void FByteWriter::PutU8(size_t position, uint8_t value)
{
    *Place(position, 1) = value;
}

void FByteWriter::PutU16LE(size_t position, uint16_t value)
{
    uint8_t* p = Place(position, 2);
    // Low byte first: 0x1234 is stored as 34 12.
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void FByteWriter::PutU16BE(size_t position, uint16_t value)
{
    uint8_t* p = Place(position, 2);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void FByteWriter::PutU32LE(size_t position, uint32_t value)
{
    uint8_t* p = Place(position, 4);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void FByteWriter::PutU32BE(size_t position, uint32_t value)
{
    uint8_t* p = Place(position, 4);
    // Shifts of 24, 16, 8 and 0 put the high byte first: 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void FByteWriter::PutBytes(size_t position, const void* bytes, size_t count)
{
    uint8_t* p = Place(position, count);
    // A zero count skips memcpy, so bytes may then be null.
    if (count)
        std::memcpy(p, bytes, count);
}
