#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The text of a PowerPoint presentation (.pptx, .pptm, .ppsx, .potx): its
// slides in the presentation's order (not the order of the slide files),
// hidden slides left out, joined by a form feed as PDF pages are. Each slide
// gives its paragraphs a line each in the order of its shape tree (groups,
// table cells, chart and SmartArt text), then the paragraphs of its notes.
// Throws ConversionError with the reason when the file is missing, is not a
// ZIP package, has no presentation part, or holds malformed or hostile XML
// (the Word reader's limits). Safe to call from any thread. `progress`, when
// given, hears of every slide as it begins, with their count.
QString convert_pptx_to_txt(const QString& path, const ProgressCallback& progress = {});

// The same text as a document, a page per slide shown, numbered as the slide
// (hidden ones are counted): its text, then its notes' paragraphs; each page
// after the first begins with the line end that follows the form feed. With
// `options.blocks`, one page: each slide as a heading (its title, or "Slide
// N") followed by its paragraphs and points, and its notes under a "Notes"
// heading.
Document read_pptx(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});
