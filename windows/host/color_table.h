// The built-in colour database: the lines the start-up writes to the colour database file
// when the configured file is missing. They are the program's string resources from
// COLOUR_DATABASE_FIRST_STRING on, in order.
#pragma once

constexpr int COLOUR_DATABASE_FIRST_STRING = 4001;
constexpr int COLOUR_DATABASE_STRING_COUNT = 761;

// One line each, without line end.
extern const char *const ColourDatabaseStrings[COLOUR_DATABASE_STRING_COUNT];
