// What quenlo-tail check finds in a tail: what fails or goes astray at run time (problems) and
// what the brand may not have meant (warnings), each with the line of the setting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class IniFile;

namespace tailtool {

struct TailInput;

enum class Severity { Problem, Warning };

struct Finding {
    Severity severity = Severity::Problem;
    std::string section;   // the setting the finding is about; empty for the whole tail
    std::string key;
    std::string text;
    std::size_t line = 0;  // the setting's line in the tail; 0 when it is absent or unknown
};

// The findings about the settings, problems first, then warnings, each in the order of the
// checks; lines are not filled.
std::vector<Finding> CheckSettings(const IniFile& ini);

// Every finding about a tail as it was read, with the lines of its settings.
std::vector<Finding> Check(const TailInput& tail);

// "problem: line 12: ..." or "warning: ...".
std::string FormatFinding(const Finding& finding);

// One warning text for each value longer than the field the program keeps it in, naming the
// field, the value's length and what is kept.
std::vector<std::string> FieldSizeWarnings(const IniFile& ini);

}  // namespace tailtool
