// The search text a recorded block's window title gives.
#include "assign/title_query.hpp"

#include <gtest/gtest.h>

namespace dayweave {
namespace {

struct Case {
    const char* title;
    const char* app;
    const char* query;
};

TEST(TitleQuery, TheProgramsNameGoesAndAnIdIsSearchedAlone) {
    const Case cases[] = {
        // The id alone, whatever surrounds it.
        {"#4711 Export der Zeiteinträge \u2013 Firefox", "firefox", "4711"},
        {"Fehler #4711: Export - Redmine - Mozilla Firefox", "firefox-esr", "4711"},
        {"[ABC-123] Login schlägt fehl - Jira \u2014 Google Chrome", "chrome", "ABC-123"},
        {"Review PROJ2-17 heute", "slack", "PROJ2-17"},
        // The program's end, in its usual forms, and nothing else of the title.
        {"Export der Zeiteinträge \u2013 Firefox", "firefox", "Export der Zeiteinträge"},
        {"main.cpp - dayweave \u2014 Visual Studio Code", "code", "main.cpp - dayweave"},
        {"Bericht - Mozilla Firefox", "Firefox.exe", "Bericht"},
        {"Notizen - GEDIT", "gedit", "Notizen"},
        {"Firefox", "firefox", ""},
        // An end that names another program stays.
        {"Angebot.odt - LibreOffice Writer", "soffice.bin", "Angebot.odt - LibreOffice Writer"},
        // Not ids: inside a word, without digits, a standard's name, a lone "#".
        {"Datei (UTF-8) - gedit", "gedit", "Datei (UTF-8)"},
        {"Seite x#12 und AB- 3 und # 5", "xterm", "Seite x#12 und AB- 3 und"},
        {"A-1 B2-3x", "xterm", "A-1 B2-3x"},
        // The first words only, trimmed.
        {"  eins zwei  drei vier fünf sechs sieben acht - Firefox ", "firefox", "eins zwei drei vier fünf sechs"},
        {"", "firefox", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(title_query(c.title, c.app), c.query) << c.title << " / " << c.app;
    }
}

}  // namespace
}  // namespace dayweave
