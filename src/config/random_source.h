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
