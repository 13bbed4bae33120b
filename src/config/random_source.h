// Where the program's random draws come from; tests put a fixed sequence in its place.
#pragma once

class IRandomSource {
public:
    virtual ~IRandomSource() = default;
    // A non-negative number; its low digits are what the draws use.
    virtual int Next() = 0;
};

// The C runtime's generator, seeded with the time once, on first use.
class CrtRandomSource : public IRandomSource {
public:
    int Next() override;

    static CrtRandomSource& Shared();

private:
    bool seeded_ = false;
};

// The same number for every draw: what a given draw gives, for the tests, the fuzzers and the
// brand tool, which lists the address of each of the hundred draws.
class FixedRandomSource : public IRandomSource {
public:
    explicit FixedRandomSource(int draw = 0) : value(draw) {}
    int Next() override { return value; }

    int value;
};
