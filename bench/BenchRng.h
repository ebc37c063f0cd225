// A small seeded generator, so that every run of a benchmark builds the
// same text and the figures of two runs can be compared.
#pragma once

#include <cstdint>

class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint32_t Below(uint32_t n)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return uint32_t(m_state >> 11) % n;
    }

private:
    uint64_t m_state;
};
