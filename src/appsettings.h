/*
 * Fills one AppSettings value with the program's fixed identity, release date and description and
 * returns it by value; only the version comes from the PLAINSMITH_VERSION macro, which must expand
 * to a string literal for QStringLiteral to accept it.
 */
#pragma once

#include "buildinfo.h"
#include "helper_SetupMain.h"

// Plainsmith's identity and release details, handed to start-up.
inline AppSettings plainsmithSettings()
{
    AppSettings settings;
    settings.org_name = QStringLiteral("Corvinet");
    settings.org_domain = QStringLiteral("corvinet.org");
    settings.app_name = QStringLiteral("Plainsmith");
    settings.icon_resource = QStringLiteral(":icons/zarazuze_didev.png");
    settings.version = QStringLiteral(PLAINSMITH_VERSION);
    settings.releaseDate = QStringLiteral("June 4");
    settings.releaseYear = QStringLiteral("2022");
    settings.description =
        QStringLiteral("This application converts files (in PDF and DOCX format) into plain text files.");
    return settings;
}
