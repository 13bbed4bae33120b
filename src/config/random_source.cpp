#include "config/random_source.h"

#include <cstdlib>
#include <ctime>

int CrtRandomSource::Next()
{
    // Seeded once: seeding again before every draw would give the same number to every draw
    // made within the same second.
    if (!seeded_) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        seeded_ = true;
    }
    return std::rand();
}

CrtRandomSource& CrtRandomSource::Shared()
{
    static CrtRandomSource source;
    return source;
}
