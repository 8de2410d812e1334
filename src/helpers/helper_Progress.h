#pragma once

#include <functional>

// How far the extraction of one file has got. Extractors report it from their
// own thread whenever they begin a page (PDF) or a part (DOCX), and again when
// a page goes to OCR, so a report is also a sign of life; a receiver must be
// quick and must not throw.
struct ExtractionProgress
{
    enum class Stage { Reading, Recognising };

    int current = 0; // the page or part in hand, from 1
    int total = 0;   // pages in all; 0 where the count is not known
    Stage stage = Stage::Reading;
};

using ProgressCallback = std::function<void(const ExtractionProgress&)>;
