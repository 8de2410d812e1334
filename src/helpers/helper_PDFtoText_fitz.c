#include "helper_PDFtoText_fitz.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <limits.h>
#include <math.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The layout parameters every conversion shares, fixed at compile time and
// only read: MuPDF's defaults (so ligatures come out as their letters), and
// text outside the page's media box dropped, as `mutool draw -F txt` does.

// E-books (FB2, MOBI) have no pages of their own: MuPDF lays them out
// once, then draws page by page. A4 at 11 points gives half the pages of
// MuPDF's A5 default, so half the page loads, and lines long enough that few
// sentences break; a book of half a million words lays out and reads in
// about two seconds at either size.
static const float reflow_width = 595.0f;
static const float reflow_height = 842.0f;
static const float reflow_em = 11.0f;

// A rendered page is held whole in memory, and OCR makes copies of it: a
// poster-sized page is read at a lower resolution rather than exhausting
// memory. 40 million pixels is an A2 page at 300 dpi.
static const double max_render_pixels = 40e6;
static const double max_render_side = 30000.0;

// Everything MuPDF allocates for one document lives here rather than in
// locals, so a longjmp out of fz_try cannot lose a pointer the cleanup needs.
struct pdftext_job
{
    fz_context* ctx;
    fz_stream* stream; // only while the document opens
    fz_document* doc;
    int page_count;
    fz_page* page;
    fz_display_list* list;
    fz_stext_page* stext;
    fz_device* device;
    fz_output* out;
    fz_buffer* text;
    fz_pixmap* pixmap;
    fz_buffer* xmp;
    pdftext_rtl_line* rtl_lines;
    size_t rtl_line_count;
    size_t rtl_line_capacity;
    // Scratch space of the pass that puts right-to-left lines in visual
    // order, kept here so that an error cannot lose it.
    struct page_line* page_lines;
    size_t page_line_capacity;
    fz_stext_char** glyphs;
    size_t glyph_capacity;
    struct glyph_run* runs;
    size_t run_capacity;
    struct column* columns; // of vertical text, as they are read
    size_t column_capacity;
    struct tier* tiers; // of columns, from the top
    size_t tier_capacity;
    const fz_stext_line** visual_lines; // in text order
    size_t visual_line_count;
    size_t visual_line_capacity;
    int page_tree_loaded;
    int page_has_images;
    int ignore_copy_permission;
    int copy_forbidden;
    int redraw_fields; // a form whose fields' appearances are to be made anew
    int dehyphenate;
    // The look of each line of the last page, when asked for (the Markdown
    // output reads headings and lists from it).
    int keep_line_styles;
    pdftext_line_style* line_styles;
    size_t line_style_count;
    size_t line_style_capacity;
    float page_width;
    float page_height;
    pdftext_status status;
};

// A device that only notes whether the page draws a picture: a scan is one,
// while a page that is blank or holds only lines and shapes has nothing for
// OCR to read.
typedef struct
{
    fz_device base;
    int* found;
} image_finder;

static void note_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                       fz_color_params params)
{
    (void)ctx, (void)image, (void)ctm, (void)alpha, (void)params;
    *((image_finder*)dev)->found = 1;
}

static void note_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* space,
                            const float* color, float alpha, fz_color_params params)
{
    (void)ctx, (void)image, (void)ctm, (void)space, (void)color, (void)alpha, (void)params;
    *((image_finder*)dev)->found = 1;
}

static fz_device* new_image_finder(fz_context* ctx, int* found)
{
    image_finder* finder = fz_new_derived_device(ctx, image_finder);
    finder->base.fill_image = note_image;
    finder->base.fill_image_mask = note_image_mask;
    finder->found = found;
    return &finder->base;
}

// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their presentation forms, and the historic ones beyond the BMP). Digits
// are left out: they run from left to right in any order of storage.
static int is_rtl_letter(int c)
{
    if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9))
        return 0;
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)
           || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

static float char_width(const fz_stext_char* ch)
{
    return hypotf(ch->quad.lr.x - ch->quad.ll.x, ch->quad.lr.y - ch->quad.ll.y);
}

// Counts the line's neighbouring right-to-left letters drawn the one after
// the other from the left and from the right. MuPDF keeps characters in the
// order they are drawn: producers that draw the glyphs of a word as they
// appear leave it reversed against how it is read, while others draw in
// reading order, or give the words as replacement text, whose characters
// have no width and so no place of their own: when neither count wins, the
// order cannot be told.
static void count_rtl_steps(const fz_stext_line* line, int* forward, int* backward)
{
    for (const fz_stext_char* ch = line->first_char; ch && ch->next; ch = ch->next) {
        const fz_stext_char* next = ch->next;
        if (!is_rtl_letter(ch->c) || !is_rtl_letter(next->c) || char_width(ch) <= 0 || char_width(next) <= 0)
            continue;
        const float step =
            (next->origin.x - ch->origin.x) * line->dir.x + (next->origin.y - ch->origin.y) * line->dir.y;
        if (step > 0.01f * ch->size)
            ++*forward;
        else if (step < -0.01f * ch->size)
            ++*backward;
    }
}

// Whether the line holds a right-to-left letter.
static int has_rtl_letter(const fz_stext_line* line)
{
    for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        if (is_rtl_letter(ch->c))
            return 1;
    }
    return 0;
}

// Grows `*array` to hold at least `needed` items of `size` bytes.
static void* grow(fz_context* ctx, void* array, size_t* capacity, size_t needed, size_t size)
{
    if (needed <= *capacity)
        return array;
    size_t more = *capacity ? 2 * *capacity : 64;
    while (more < needed)
        more *= 2;
    array = fz_realloc(ctx, array, more * size);
    *capacity = more;
    return array;
}

// Positions along a line's direction and across it (down the page for
// horizontal text).
static float along(fz_point dir, fz_point p)
{
    return p.x * dir.x + p.y * dir.y;
}

static float across(fz_point dir, fz_point p)
{
    return p.y * dir.x - p.x * dir.y;
}

// Where the glyph starts and ends along `dir`; zero wide for replacement
// text and many marks.
static void glyph_extent(const fz_stext_char* ch, fz_point dir, float* from, float* to)
{
    const float a = along(dir, ch->quad.ll);
    const float b = along(dir, ch->quad.lr);
    *from = fminf(a, b);
    *to = fmaxf(a, b);
}

struct page_line
{
    fz_stext_block* block;
    fz_stext_line* line;
    int group; // union-find parent: the group's first line in text order
    int rtl;   // the line, or for a group's first line any of its lines, holds right-to-left letters
    float from, to;
};

// Glyphs drawn one after another, each where the one before ends, all in one
// direction: a word, or a run of words of one script.
struct glyph_run
{
    size_t start, end; // in the job's glyphs
    float from, to;
    int step; // 1 drawn from the left, -1 from the right, 0 a single place
};

static int group_of(struct page_line* lines, int i)
{
    while (lines[i].group != i) {
        lines[i].group = lines[lines[i].group].group;
        i = lines[i].group;
    }
    return i;
}

// Whether two lines are pieces of one visual line, which MuPDF splits where
// the direction of writing changes: the same direction and baseline,
// overlapping heights, and the one beginning where the other ends.
static int one_visual_line(const struct page_line* a, const struct page_line* b)
{
    const fz_stext_line* const la = a->line;
    const fz_stext_line* const lb = b->line;
    if (la->wmode != 0 || lb->wmode != 0 || la->dir.x * lb->dir.x + la->dir.y * lb->dir.y < 0.999f)
        return 0;
    const fz_stext_char* const ca = la->first_char;
    const fz_stext_char* const cb = lb->first_char;
    const float size = fmaxf(ca->size, cb->size);
    if (fabsf(across(la->dir, ca->origin) - across(la->dir, cb->origin)) > 0.1f * size)
        return 0;
    const float top = fmaxf(across(la->dir, ca->quad.ul), across(la->dir, cb->quad.ul));
    const float bottom = fminf(across(la->dir, ca->quad.ll), across(la->dir, cb->quad.ll));
    if (bottom <= top)
        return 0;
    const float gap = fmaxf(a->from, b->from) - fminf(a->to, b->to);
    return gap < 0.5f * size && gap > -0.5f * size;
}

// A space between two runs that the page spaces apart but that hold none at
// their meeting, from the page's own pool.
static fz_stext_char* new_space(fz_context* ctx, pdftext_job* job, const fz_stext_char* before, float from, float to,
                                fz_point dir)
{
    fz_stext_char* const space = fz_pool_alloc(ctx, job->stext->pool, sizeof *space);
    memset(space, 0, sizeof *space);
    space->c = ' ';
    space->size = before->size;
    space->color = before->color;
    space->origin = fz_make_point(before->origin.x + dir.x * (from - along(dir, before->origin)),
                                  before->origin.y + dir.y * (from - along(dir, before->origin)));
    space->quad = before->quad;
    const fz_point shift = {dir.x * (from - along(dir, before->quad.ll)), dir.y * (from - along(dir, before->quad.ll))};
    const fz_point width = {dir.x * (to - from), dir.y * (to - from)};
    space->quad.ll = fz_make_point(before->quad.ll.x + shift.x, before->quad.ll.y + shift.y);
    space->quad.ul = fz_make_point(before->quad.ul.x + shift.x, before->quad.ul.y + shift.y);
    space->quad.lr = fz_make_point(space->quad.ll.x + width.x, space->quad.ll.y + width.y);
    space->quad.ur = fz_make_point(space->quad.ul.x + width.x, space->quad.ul.y + width.y);
    return space;
}

static int earlier_run(const void* a, const void* b)
{
    const struct glyph_run* const ra = a;
    const struct glyph_run* const rb = b;
    if (ra->from != rb->from)
        return ra->from < rb->from ? -1 : 1;
    return ra->start < rb->start ? -1 : ra->start > rb->start;
}

// How many characters the glyph at `ch` names: MuPDF gives the first of a
// glyph's several characters the glyph's advance, and the others none, where
// it ends.
static size_t glyph_text_length(const fz_stext_char* ch, fz_point dir)
{
    float from, to;
    glyph_extent(ch, dir, &from, &to);
    if (to <= from)
        return 1;
    size_t length = 1;
    for (const fz_stext_char* next = ch->next; next; next = next->next, ++length) {
        float next_from, next_to;
        glyph_extent(next, dir, &next_from, &next_to);
        if (next_to > next_from || fabsf(along(dir, next->origin) - to) > 0.01f * ch->size)
            break;
    }
    return length;
}

// How many letters the `count` characters from `part` hold when one of them
// is right-to-left, else 0: three are a word's text, not a ligature's or a
// letter's with its marks.
static int rtl_letters(fz_stext_char* const* part, size_t count)
{
    int letters = 0;
    int rtl = 0;
    for (size_t i = 0; i < count; ++i) {
        const int c = part[i]->c;
        rtl |= is_rtl_letter(c);
        // Arabic and Hebrew marks are no letters.
        letters +=
            c > ' ' && c != 0xFFFD && !(c >= 0x0591 && c <= 0x05C7) && !(c >= 0x064B && c <= 0x065F) && c != 0x0670;
    }
    return rtl ? letters : 0;
}

// Puts the glyphs of the job's `count` glyphs, from the lines of one visual
// line, in the order they appear from the left, into `target`. Each run keeps
// its glyphs together, the marks and replacement text drawn at one place
// among them; runs drawn from the right are turned round, and the runs are
// placed by where they start.
static void order_glyphs_visually(fz_context* ctx, pdftext_job* job, size_t count, fz_stext_line* target)
{
    const fz_point dir = target->dir;
    size_t run_count = 0;
    const fz_stext_char* anchor = NULL; // the current run's last glyph with a width
    for (size_t i = 0; i < count; ++i) {
        const fz_stext_char* const ch = job->glyphs[i];
        float from, to;
        glyph_extent(ch, dir, &from, &to);
        const int wide = to > from;
        // A piece's last glyph, which ends its list, ends its run.
        int joins = run_count > 0 && job->glyphs[i - 1]->next == ch;
        struct glyph_run* run = run_count ? &job->runs[run_count - 1] : NULL;
        if (joins && wide && anchor) {
            float anchor_from, anchor_to;
            glyph_extent(anchor, dir, &anchor_from, &anchor_to);
            const float tolerance = 0.25f * fmaxf(anchor->size, ch->size);
            const float overlap = fminf(anchor_to, to) - fmaxf(anchor_from, from);
            if (overlap <= 0.5f * fminf(anchor_to - anchor_from, to - from)) {
                const int step = from + to > anchor_from + anchor_to ? 1 : -1;
                const int touches =
                    step > 0 ? fabsf(from - anchor_to) <= tolerance : fabsf(anchor_from - to) <= tolerance;
                joins = touches && (run->step == 0 || run->step == step);
                if (joins)
                    run->step = step;
            }
        }
        if (!joins) {
            job->runs = grow(ctx, job->runs, &job->run_capacity, run_count + 1, sizeof *job->runs);
            run = &job->runs[run_count++];
            run->start = i;
            run->step = 0;
            run->from = along(dir, ch->origin);
            run->to = run->from;
            anchor = NULL;
        }
        run->end = i + 1;
        if (wide) {
            if (!anchor) {
                run->from = from;
                run->to = to;
            }
            run->from = fminf(run->from, from);
            run->to = fmaxf(run->to, to);
            anchor = ch;
        }
    }
    // A glyph that names several right-to-left letters (a ligature) shows
    // them from the right: in a run placed as drawn, from the left, they
    // are turned round, as those of runs drawn from the right are with
    // their run.
    for (size_t r = 0; r < run_count; ++r) {
        const struct glyph_run* const run = &job->runs[r];
        for (size_t i = run->start; run->step >= 0 && i < run->end;) {
            size_t length = glyph_text_length(job->glyphs[i], dir);
            if (length > run->end - i)
                length = run->end - i;
            if (length >= 2 && rtl_letters(job->glyphs + i, length) >= 2) {
                for (size_t a = i, b = i + length - 1; a < b; ++a, --b) {
                    fz_stext_char* const swap = job->glyphs[a];
                    job->glyphs[a] = job->glyphs[b];
                    job->glyphs[b] = swap;
                }
            }
            i += length;
        }
    }
    qsort(job->runs, run_count, sizeof *job->runs, earlier_run);

    fz_stext_char* last = NULL;
    target->first_char = NULL;
    for (size_t r = 0; r < run_count; ++r) {
        const struct glyph_run* const run = &job->runs[r];
        for (size_t k = 0; k < run->end - run->start; ++k) {
            fz_stext_char* const ch = job->glyphs[run->step < 0 ? run->end - 1 - k : run->start + k];
            if (last && k == 0) {
                const struct glyph_run* const before = &job->runs[r - 1];
                const float gap = run->from - before->to;
                if (gap > 0.25f * ch->size && last->c != ' ' && ch->c != ' ') {
                    fz_stext_char* const space = new_space(ctx, job, last, before->to, run->from, dir);
                    last->next = space;
                    last = space;
                }
            }
            if (last)
                last->next = ch;
            else
                target->first_char = ch;
            last = ch;
        }
    }
    last->next = NULL;
    target->last_char = last;
}

static void unlink_line(fz_stext_page* page, fz_stext_block* block, fz_stext_line* line)
{
    if (line->prev)
        line->prev->next = line->next;
    else
        block->u.t.first_line = line->next;
    if (line->next)
        line->next->prev = line->prev;
    else
        block->u.t.last_line = line->prev;
    if (block->u.t.first_line)
        return;
    if (block->prev)
        block->prev->next = block->next;
    else
        page->first_block = block->next;
    if (block->next)
        block->next->prev = block->prev;
    else
        page->last_block = block->prev;
}

// Whether the characters of `part` appear, in order and one after another,
// among those of `whole`.
static int holds_text(fz_stext_char* const* whole, size_t whole_count, fz_stext_char* const* part, size_t count)
{
    for (size_t at = 0; at + count <= whole_count; ++at) {
        size_t i = 0;
        while (i < count && whole[at + i]->c == part[i]->c)
            ++i;
        if (i == count)
            return 1;
    }
    return 0;
}

// Some producers map a right-to-left word to one of its glyphs, the others to
// no text (MuPDF gives U+FFFD for them), and map the same word again to a
// glyph drawn earlier on the line, before that glyph's own letter: every
// reader then gives the word twice. A glyph whose several characters, a word,
// were given already, with more, by one glyph drawn before it on the line
// gives nothing, and neither do the textless glyphs of its font beside it.
static void drop_repeated_words(fz_context* ctx, pdftext_job* job, fz_stext_line* line)
{
    size_t count = 0;
    for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        job->glyphs = grow(ctx, job->glyphs, &job->glyph_capacity, count + 1, sizeof *job->glyphs);
        job->glyphs[count++] = ch;
    }
    fz_stext_char** const chars = job->glyphs;
    int dropped = 0;
    for (size_t b = 0; b < count;) {
        const size_t length = glyph_text_length(chars[b], line->dir);
        int repeated = 0;
        if (length >= 3 && rtl_letters(chars + b, length) >= 3) {
            for (size_t a = 0; a < b && !repeated;) {
                const size_t earlier = glyph_text_length(chars[a], line->dir);
                repeated = earlier > length && a + earlier <= b && holds_text(chars + a, earlier, chars + b, length);
                a += earlier;
            }
        }
        if (!repeated) {
            b += length;
            continue;
        }
        const fz_font* const font = chars[b]->font;
        size_t from = b;
        size_t to = b + length;
        for (size_t i = b; i > 0 && chars[i - 1]->font == font && (chars[i - 1]->c == 0xFFFD || chars[i - 1]->c == ' ');
             --i) {
            if (chars[i - 1]->c == 0xFFFD)
                from = i - 1;
        }
        for (size_t i = to; i < count && chars[i]->font == font && (chars[i]->c == 0xFFFD || chars[i]->c == ' '); ++i) {
            if (chars[i]->c == 0xFFFD)
                to = i + 1;
        }
        // Each character holds a reference to its font, which the page
        // gives back only for the characters still in its lines.
        for (size_t i = from; i < to; ++i) {
            fz_drop_font(ctx, chars[i]->font);
            chars[i] = NULL;
        }
        dropped = 1;
        b = to;
    }
    if (!dropped)
        return;
    fz_stext_char* last = NULL;
    line->first_char = NULL;
    for (size_t i = 0; i < count; ++i) {
        if (!chars[i])
            continue;
        if (last)
            last->next = chars[i];
        else
            line->first_char = chars[i];
        last = chars[i];
    }
    if (last)
        last->next = NULL;
    line->last_char = last;
}

// Makes one line of the pieces of each visual line that holds right-to-left
// letters, with its glyphs in the order they appear from the left, and notes
// those lines; other lines are left as they are. The pieces' letters must
// be drawn one after another, in either order: where they cannot be told
// apart (see count_rtl_steps), the line stays as it is.
static void put_rtl_lines_in_visual_order(fz_context* ctx, pdftext_job* job)
{
    fz_stext_page* const page = job->stext;
    size_t count = 0;
    int any_rtl = 0;
    job->visual_line_count = 0;
    for (fz_stext_block* block = page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char)
                continue;
            job->page_lines = grow(ctx, job->page_lines, &job->page_line_capacity, count + 1, sizeof *job->page_lines);
            struct page_line* const entry = &job->page_lines[count];
            entry->block = block;
            entry->line = line;
            entry->group = (int)count;
            entry->rtl = line->wmode == 0 && has_rtl_letter(line);
            if (entry->rtl)
                drop_repeated_words(ctx, job, line);
            entry->from = INFINITY;
            entry->to = -INFINITY;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                float from, to;
                glyph_extent(ch, line->dir, &from, &to);
                entry->from = fminf(entry->from, from);
                entry->to = fmaxf(entry->to, to);
            }
            any_rtl |= entry->rtl;
            ++count;
        }
    }
    if (!any_rtl || count > INT_MAX)
        return;

    struct page_line* const lines = job->page_lines;
    int merged = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!lines[i].rtl)
            continue;
        for (size_t j = 0; j < count; ++j) {
            if (j == i || (lines[j].rtl && j < i) || !one_visual_line(&lines[i], &lines[j]))
                continue;
            const int a = group_of(lines, (int)i);
            const int b = group_of(lines, (int)j);
            if (a != b) {
                lines[a > b ? a : b].group = a < b ? a : b;
                merged = 1;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const int root = group_of(lines, (int)i);
        lines[root].rtl |= lines[i].rtl;
    }

    for (size_t first = 0; first < count; ++first) {
        if (lines[first].group != (int)first || !lines[first].rtl)
            continue;
        // The group's lines, in text order, and their vote on the order of
        // the right-to-left letters.
        int forward = 0;
        int backward = 0;
        size_t glyph_count = 0;
        for (size_t i = first; i < count; ++i) {
            if ((merged ? group_of(lines, (int)i) : (int)i) != (int)first)
                continue;
            count_rtl_steps(lines[i].line, &forward, &backward);
            for (fz_stext_char* ch = lines[i].line->first_char; ch; ch = ch->next) {
                job->glyphs = grow(ctx, job->glyphs, &job->glyph_capacity, glyph_count + 1, sizeof *job->glyphs);
                job->glyphs[glyph_count++] = ch;
            }
            if (!merged)
                break;
        }
        if (forward == backward)
            continue;
        fz_stext_line* const target = lines[first].line;
        for (size_t i = first + 1; merged && i < count; ++i) {
            if (group_of(lines, (int)i) != (int)first)
                continue;
            target->bbox = fz_union_rect(target->bbox, lines[i].line->bbox);
            unlink_line(page, lines[i].block, lines[i].line);
        }
        order_glyphs_visually(ctx, job, glyph_count, target);
        job->visual_lines = grow(ctx, job->visual_lines, &job->visual_line_capacity, job->visual_line_count + 1,
                                 sizeof *job->visual_lines);
        job->visual_lines[job->visual_line_count++] = target;
    }
}

// Chinese, Japanese and Korean characters and their punctuation, which
// vertical text is made of.
static int is_cjk(int c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x3400 && c <= 0x4DBF)
           || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Whether the line may be part of a column of vertical text: a line MuPDF
// knows to be vertical, or a single character set upright in a horizontal
// font, as producers that place each glyph of a column by itself leave it.
static int is_column_piece(const fz_stext_line* line)
{
    if (!line->first_char)
        return 0;
    if (line->wmode == 1)
        return 1;
    return line->first_char == line->last_char && is_cjk(line->first_char->c) && line->dir.x > 0.999f;
}

// Whether `next` continues the column whose last piece is `above`: the same
// place across, beginning where `above` ends, and, between characters set in
// a horizontal font, one character's height below (lines of horizontal text
// stand further apart than that).
static int continues_column(const fz_stext_line* above, const fz_stext_line* next)
{
    const float size = fminf(above->first_char->size, next->first_char->size);
    const float overlap = fminf(above->bbox.x1, next->bbox.x1) - fmaxf(above->bbox.x0, next->bbox.x0);
    const float narrower = fminf(above->bbox.x1 - above->bbox.x0, next->bbox.x1 - next->bbox.x0);
    if (size <= 0 || overlap < 0.5f * narrower)
        return 0;
    const float gap = next->bbox.y0 - above->bbox.y1;
    if (gap < -0.6f * size || gap > 0.3f * size)
        return 0;
    if (above->wmode == 1 || next->wmode == 1)
        return 1;
    const float step = next->first_char->origin.y - above->first_char->origin.y;
    return step > 0.8f * size && step < 1.05f * size;
}

// Makes one line of each column of vertical text that MuPDF gives a
// character or a piece at a time, so that each column reads as a line.
// Everything else stays as it is.
static void join_vertical_columns(fz_stext_page* page)
{
    fz_stext_line* column = NULL;      // the column's first piece, which takes the rest
    const fz_stext_line* above = NULL; // the column's last piece, left as it was
    fz_stext_block* next_block;
    for (fz_stext_block* block = page->first_block; block; block = next_block) {
        next_block = block->next;
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        fz_stext_line* next_line;
        for (fz_stext_line* line = block->u.t.first_line; line; line = next_line) {
            next_line = line->next;
            if (!is_column_piece(line)) {
                column = NULL;
                continue;
            }
            if (column && continues_column(above, line)) {
                // The piece leaves its block but keeps its place and
                // characters, which now end the column.
                column->last_char->next = line->first_char;
                column->last_char = line->last_char;
                column->bbox = fz_union_rect(column->bbox, line->bbox);
                column->wmode = 1;
                unlink_line(page, block, line);
                above = line;
                continue;
            }
            column = line;
            above = line;
        }
    }
}

// A column of vertical text and where it stands on the page.
struct column
{
    fz_stext_block* block;
    fz_stext_line* line;
    int tier; // columns that share a part of the page's height, from the top
    float right, top, bottom;
};

// A part of the page's height that columns share.
struct tier
{
    float top, bottom;
};

static int higher_column(const void* a, const void* b)
{
    const struct column* const ca = a;
    const struct column* const cb = b;
    if (ca->top != cb->top)
        return ca->top < cb->top ? -1 : 1;
    return ca->line < cb->line ? -1 : ca->line > cb->line;
}

// Tiers from the top; in a tier, columns from the right, as they are read;
// one above the other at the same place, the upper first.
static int column_read_earlier(const void* a, const void* b)
{
    const struct column* const ca = a;
    const struct column* const cb = b;
    if (ca->tier != cb->tier)
        return ca->tier < cb->tier ? -1 : 1;
    if (ca->right != cb->right)
        return ca->right > cb->right ? -1 : 1;
    if (ca->top != cb->top)
        return ca->top < cb->top ? -1 : 1;
    return ca->line < cb->line ? -1 : ca->line > cb->line;
}

// The tier, of the `count` from the top, in which a piece from `top` to
// `bottom` stands; -1 for none.
static int tier_of(const struct tier* tiers, size_t count, float top, float bottom)
{
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (tiers[middle].bottom <= top)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && top >= tiers[low].top && bottom <= tiers[low].bottom ? (int)low : -1;
}

// MuPDF gives columns of vertical text in the order the page draws them;
// they are read from the right, a tier of them (columns sharing the page's
// height) after the tier above. Each column becomes a block of its own, and
// the columns, so ordered, stand where the first of them stood. A character
// by itself (a column of one, or a word of horizontal text) joins the
// columns only where it stands within a tier of them. A page with fewer
// than two columns of several characters stays as it is.
static void order_vertical_columns(fz_context* ctx, pdftext_job* job)
{
    fz_stext_page* const page = job->stext;
    size_t count = 0;
    for (fz_stext_block* block = page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char || line->wmode != 1)
                continue;
            job->columns = grow(ctx, job->columns, &job->column_capacity, count + 1, sizeof *job->columns);
            job->columns[count].line = line;
            job->columns[count].top = line->bbox.y0;
            job->columns[count++].bottom = line->bbox.y1;
        }
    }
    if (count < 2)
        return;
    qsort(job->columns, count, sizeof *job->columns, higher_column);
    size_t tiers = 0;
    for (size_t i = 0; i < count; ++i) {
        if (tiers == 0 || job->columns[i].top >= job->tiers[tiers - 1].bottom) {
            job->tiers = grow(ctx, job->tiers, &job->tier_capacity, tiers + 1, sizeof *job->tiers);
            job->tiers[tiers].top = job->columns[i].top;
            job->tiers[tiers++].bottom = job->columns[i].bottom;
        }
        job->tiers[tiers - 1].bottom = fmaxf(job->tiers[tiers - 1].bottom, job->columns[i].bottom);
    }

    // The columns and the characters by themselves within a tier, in text
    // order; the others stay.
    count = 0;
    for (fz_stext_block* block = page->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!is_column_piece(line))
                continue;
            const int tier = tier_of(job->tiers, tiers, line->bbox.y0, line->bbox.y1);
            if (tier < 0)
                continue;
            job->columns = grow(ctx, job->columns, &job->column_capacity, count + 1, sizeof *job->columns);
            struct column* const column = &job->columns[count++];
            column->block = block;
            column->line = line;
            column->tier = tier;
            column->right = line->bbox.x1;
            column->top = line->bbox.y0;
            column->bottom = line->bbox.y1;
        }
    }
    if (count < 2) // columns without height belong to no tier
        return;
    struct column* const found = job->columns;
    fz_stext_block* const before = found[0].block->prev; // keeps its place: it holds no column
    qsort(found, count, sizeof *found, column_read_earlier);

    fz_stext_block* first = NULL;
    fz_stext_block* last = NULL;
    for (size_t i = 0; i < count; ++i) {
        fz_stext_line* const line = found[i].line;
        unlink_line(page, found[i].block, line);
        fz_stext_block* const block = fz_pool_alloc(ctx, page->pool, sizeof *block);
        memset(block, 0, sizeof *block);
        block->type = FZ_STEXT_BLOCK_TEXT;
        block->bbox = line->bbox;
        block->u.t.first_line = line;
        block->u.t.last_line = line;
        line->prev = NULL;
        line->next = NULL;
        block->prev = last;
        if (last)
            last->next = block;
        else
            first = block;
        last = block;
    }
    fz_stext_block* const after = before ? before->next : page->first_block;
    first->prev = before;
    if (before)
        before->next = first;
    else
        page->first_block = first;
    last->next = after;
    if (after)
        after->prev = last;
    else
        page->last_block = last;
}

// Notes where each line of right-to-left letters lies in the text
// fz_print_stext_page_as_text prints: every line followed by a line end,
// every text block by another.
static void find_rtl_lines(fz_context* ctx, pdftext_job* job)
{
    size_t offset = 0;
    size_t next_visual = 0;
    job->rtl_line_count = 0;
    for (const fz_stext_block* block = job->stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            const size_t start = offset;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                offset += (size_t)fz_runelen(ch->c);
            if (next_visual < job->visual_line_count && job->visual_lines[next_visual] == line) {
                ++next_visual;
                if (job->rtl_line_count == job->rtl_line_capacity) {
                    const size_t capacity = job->rtl_line_capacity ? 2 * job->rtl_line_capacity : 16;
                    job->rtl_lines = fz_realloc_array(ctx, job->rtl_lines, capacity, pdftext_rtl_line);
                    job->rtl_line_capacity = capacity;
                }
                pdftext_rtl_line* const found = &job->rtl_lines[job->rtl_line_count++];
                found->start = start;
                found->end = offset;
            }
            ++offset;
        }
        ++offset;
    }
}

// Whether the font is a bold face: by its flags, or by its name where the
// file declares neither weight nor flags ("Arial-BoldMT"); a medium face
// ("NimbusRomNo9L-Medi") is the bold of its family.
static int is_bold_font(fz_context* ctx, fz_font* font)
{
    if (!font)
        return 0;
    if (fz_font_is_bold(ctx, font))
        return 1;
    const char* const name = fz_font_name(ctx, font);
    return name
           && (strstr(name, "Bold") || strstr(name, "bold") || strstr(name, "Black") || strstr(name, "Heavy")
               || strstr(name, "Semibold") || strstr(name, "Demi") || strstr(name, "Medi"));
}

// Notes the look of every line fz_print_stext_page_as_text prints, in its
// order: the size most of its characters have, whether nearly all its
// letters are bold, its box, whether it ends its block, and the widest space
// between its characters.
static void note_line_styles(fz_context* ctx, pdftext_job* job)
{
    job->page_width = job->stext->mediabox.x1 - job->stext->mediabox.x0;
    job->page_height = job->stext->mediabox.y1 - job->stext->mediabox.y0;
    for (const fz_stext_block* block = job->stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            // A line holds few sizes: a superscript, a symbol. Beyond these
            // the rest count for nothing.
            enum { max_sizes = 8 };
            float sizes[max_sizes];
            int counts[max_sizes];
            int size_count = 0;
            int shown = 0;
            int bold = 0;
            float widest_gap = 0;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (ch->next && ch->size > 0) {
                    const float gap = (ch->next->quad.ll.x - ch->quad.lr.x) * line->dir.x
                                      + (ch->next->quad.ll.y - ch->quad.lr.y) * line->dir.y;
                    widest_gap = fmaxf(widest_gap, gap / ch->size);
                }
                if (ch->c == ' ')
                    continue;
                ++shown;
                bold += is_bold_font(ctx, ch->font);
                int k = 0;
                while (k < size_count && fabsf(sizes[k] - ch->size) > 0.05f)
                    ++k;
                if (k == size_count && size_count < max_sizes) {
                    sizes[size_count] = ch->size;
                    counts[size_count++] = 0;
                }
                if (k < size_count)
                    ++counts[k];
            }
            int most = 0;
            for (int k = 1; k < size_count; ++k)
                most = counts[k] > counts[most] ? k : most;
            job->line_styles = grow(ctx, job->line_styles, &job->line_style_capacity, job->line_style_count + 1,
                                    sizeof *job->line_styles);
            pdftext_line_style* const style = &job->line_styles[job->line_style_count++];
            style->size = size_count ? sizes[most] : 0.0f;
            style->bold = shown > 0 && 10 * bold >= 9 * shown;
            style->x0 = line->bbox.x0 - job->stext->mediabox.x0;
            style->y0 = line->bbox.y0 - job->stext->mediabox.y0;
            style->x1 = line->bbox.x1 - job->stext->mediabox.x0;
            style->y1 = line->bbox.y1 - job->stext->mediabox.y0;
            style->block_end = line->next == NULL;
            style->widest_gap = widest_gap;
        }
    }
}

// MuPDF's allocations in the process, counted against a cap so that a
// document needing more fails with FZ_ERROR_MEMORY, which MuPDF answers by
// emptying its caches first. The cap is the one memory limit that works in
// every build: a process-wide limit breaks AddressSanitizer. Each block
// carries its size in front, aligned as malloc aligns.
static size_t memory_limit; // 0: no cap; set before the first job
static atomic_size_t memory_used;
static atomic_int memory_refused;
// A single block larger than the whole cap: no document needs one, but a
// damaged one asks for it when it takes a wild number (a page count, a
// length) at its word. Its refusal is the file's damage, not its appetite.
static atomic_int memory_absurd;

typedef union
{
    size_t size;
    max_align_t alignment;
} block_header;

static int reserve(size_t size)
{
    if (size > memory_limit) {
        atomic_store(&memory_absurd, 1);
        return 0;
    }
    size_t used = atomic_load(&memory_used);
    do {
        if (used > memory_limit - size) {
            atomic_store(&memory_refused, 1);
            return 0;
        }
    } while (!atomic_compare_exchange_weak(&memory_used, &used, used + size));
    return 1;
}

static void release(size_t size)
{
    atomic_fetch_sub(&memory_used, size);
}

static void* counted_malloc(void* user, size_t size)
{
    (void)user;
    if (size > SIZE_MAX - sizeof(block_header) || !reserve(size))
        return NULL;
    block_header* block = malloc(sizeof *block + size);
    if (!block) {
        release(size);
        atomic_store(&memory_refused, 1);
        return NULL;
    }
    block->size = size;
    return block + 1;
}

static void* counted_realloc(void* user, void* old, size_t size)
{
    if (!old)
        return counted_malloc(user, size);
    block_header* block = (block_header*)old - 1;
    const size_t old_size = block->size;
    if (size > SIZE_MAX - sizeof(block_header) || (size > old_size && !reserve(size - old_size)))
        return NULL;
    block_header* moved = realloc(block, sizeof *block + size);
    if (!moved) {
        if (size > old_size)
            release(size - old_size);
        atomic_store(&memory_refused, 1);
        return NULL;
    }
    if (size < old_size)
        release(old_size - size);
    moved->size = size;
    return moved + 1;
}

static void counted_free(void* user, void* pointer)
{
    (void)user;
    if (!pointer)
        return;
    block_header* block = (block_header*)pointer - 1;
    release(block->size);
    free(block);
}

static fz_alloc_context counted_allocator = {NULL, counted_malloc, counted_realloc, counted_free};

void pdftext_limit_memory(size_t bytes)
{
    memory_limit = bytes;
}

int pdftext_memory_refused(void)
{
    return atomic_exchange(&memory_refused, 0);
}

// The status of a failure MuPDF reports: out of memory only when the cap
// refused a block that could have fit.
static pdftext_status failure_status(fz_context* ctx, pdftext_status otherwise)
{
    const int absurd = atomic_exchange(&memory_absurd, 0);
    if (fz_caught(ctx) != FZ_ERROR_MEMORY)
        return otherwise;
    return absurd && !atomic_load(&memory_refused) ? PDFTEXT_DAMAGED : PDFTEXT_OUT_OF_MEMORY;
}

// MuPDF prints warnings and errors on stderr by default; a converter's
// terminal (and the command-line tool's stderr) is no place for them.
static void ignore_message(void* user, const char* message)
{
    (void)user;
    (void)message;
}

static int register_handlers(fz_context* ctx)
{
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx)
    {
        return 0;
    }
    return 1;
}

pdftext_job* pdftext_job_new(void)
{
    pdftext_job* job = calloc(1, sizeof *job);
    if (!job)
        return NULL;
    job->ctx = fz_new_context(memory_limit ? &counted_allocator : NULL, NULL, FZ_STORE_DEFAULT);
    if (job->ctx) {
        fz_set_warning_callback(job->ctx, ignore_message, NULL);
        fz_set_error_callback(job->ctx, ignore_message, NULL);
        if (register_handlers(job->ctx))
            return job;
        fz_drop_context(job->ctx);
    }
    free(job);
    return NULL;
}

static void release_page(pdftext_job* job)
{
    fz_drop_output(job->ctx, job->out);
    job->out = NULL;
    fz_drop_device(job->ctx, job->device);
    job->device = NULL;
    fz_drop_stext_page(job->ctx, job->stext);
    job->stext = NULL;
    fz_drop_display_list(job->ctx, job->list);
    job->list = NULL;
    fz_drop_page(job->ctx, job->page);
    job->page = NULL;
}

// Without a map of the page tree MuPDF finds page n by walking the tree from
// its root, past every page before it: reading a document page by page cost
// the square of its page count (200,000 pages took hours). The map is made
// once, in one walk. A tree the walk cannot map (a loop) is left to the
// per-page lookup, which reports the damage on the page concerned.
// MuPDF 1.21 never releases the page objects the map holds (about half a
// kilobyte a page, until the process ends), so shorter documents, where the
// walks cost next to nothing, go without it.
static const int page_tree_map_from = 256;

static void load_page_tree(pdftext_job* job)
{
    fz_context* const ctx = job->ctx;
    pdf_document* const pdf = pdf_specifics(ctx, job->doc);
    if (!pdf || job->page_count < page_tree_map_from)
        return;
    fz_try(ctx)
    {
        pdf_load_page_tree(ctx, pdf);
        job->page_tree_loaded = 1;
    }
    fz_catch(ctx)
    {
        job->page_tree_loaded = 0;
    }
}

static void drop_page_tree(pdftext_job* job)
{
    if (job->page_tree_loaded)
        pdf_drop_page_tree(job->ctx, pdf_specifics(job->ctx, job->doc));
    job->page_tree_loaded = 0;
}

void pdftext_job_free(pdftext_job* job)
{
    if (!job)
        return;
    release_page(job);
    fz_drop_pixmap(job->ctx, job->pixmap);
    fz_drop_buffer(job->ctx, job->xmp);
    fz_free(job->ctx, job->rtl_lines);
    fz_free(job->ctx, job->page_lines);
    fz_free(job->ctx, job->glyphs);
    fz_free(job->ctx, job->runs);
    fz_free(job->ctx, job->columns);
    fz_free(job->ctx, job->tiers);
    fz_free(job->ctx, job->visual_lines);
    fz_free(job->ctx, job->line_styles);
    fz_drop_buffer(job->ctx, job->text);
    drop_page_tree(job);
    fz_drop_document(job->ctx, job->doc);
    fz_drop_context(job->ctx);
    free(job);
}

// Whether the document's encryption guards only its attachments: its
// streams and strings pass through the identity filter, so its pages need
// no password (the attachments' own filter asks for one when they are
// opened, which is never done here).
static int only_attachments_encrypted(fz_context* ctx, fz_document* doc)
{
    pdf_document* const pdf = pdf_specifics(ctx, doc);
    if (!pdf)
        return 0;
    pdf_obj* const encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Encrypt));
    return pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(StmF)), PDF_NAME(Identity))
           && pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(StrF)), PDF_NAME(Identity));
}

// Whether the empty password or one of those given opens the document.
static int authenticate(fz_context* ctx, fz_document* doc, const char* const* passwords, size_t password_count)
{
    if (fz_authenticate_password(ctx, doc, "") || only_attachments_encrypted(ctx, doc))
        return 1;
    for (size_t i = 0; i < password_count; ++i) {
        if (fz_authenticate_password(ctx, doc, passwords[i]))
            return 1;
    }
    return 0;
}

pdftext_status pdftext_job_open(pdftext_job* job, const char* path, const char* kind, const char* const* passwords,
                                size_t password_count)
{
    fz_context* const ctx = job->ctx;
    drop_page_tree(job);
    fz_drop_document(ctx, job->doc);
    job->doc = NULL;
    job->page_count = 0;
    job->redraw_fields = 0;
    job->status = PDFTEXT_CANNOT_OPEN;

    fz_try(ctx)
    {
        // By stream and kind rather than by name: the name may be a pinned
        // descriptor without an extension, from which MuPDF would guess PDF.
        job->stream = fz_open_file(ctx, path);
        job->doc = fz_open_document_with_stream(ctx, kind, job->stream);
        fz_drop_stream(ctx, job->stream);
        job->stream = NULL;
        if (fz_needs_password(ctx, job->doc) && !authenticate(ctx, job->doc, passwords, password_count)) {
            job->status = PDFTEXT_PASSWORD;
            fz_throw(ctx, FZ_ERROR_GENERIC, "needs a password");
        }
        job->copy_forbidden = !fz_has_permission(ctx, job->doc, FZ_PERMISSION_COPY);
        if (job->copy_forbidden && !job->ignore_copy_permission) {
            job->status = PDFTEXT_COPY_FORBIDDEN;
            fz_throw(ctx, FZ_ERROR_GENERIC, "copying text is not permitted");
        }

        job->status = PDFTEXT_DAMAGED;
        if (fz_is_document_reflowable(ctx, job->doc))
            fz_layout_document(ctx, job->doc, reflow_width, reflow_height, reflow_em);
        job->page_count = fz_count_pages(ctx, job->doc);
        pdf_document* const pdf = pdf_specifics(ctx, job->doc);
        const int repaired_on_opening = pdf && pdf_was_repaired(ctx, pdf);
        if (job->page_count <= 0 && pdf && !repaired_on_opening) {
            // Cross-reference sections that loop or lie hide the pages;
            // rebuilt from the objects themselves, they show.
            pdf_repair_xref(ctx, pdf);
            job->page_count = fz_count_pages(ctx, job->doc);
        }
        if (job->page_count <= 0) {
            // Repair makes an empty document of a file with no page tree left.
            if (!repaired_on_opening)
                job->status = PDFTEXT_NO_PAGES;
            fz_throw(ctx, FZ_ERROR_GENERIC, "no pages");
        }
        load_page_tree(job);
        job->redraw_fields =
            pdf && pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/AcroForm/NeedAppearances"));
        job->status = PDFTEXT_OK;
    }
    fz_catch(ctx)
    {
        job->status = failure_status(ctx, job->status);
        fz_drop_stream(ctx, job->stream);
        job->stream = NULL;
        fz_drop_document(ctx, job->doc);
        job->doc = NULL;
        job->page_count = 0;
    }
    return job->status;
}

void pdftext_job_ignore_copy_permission(pdftext_job* job, int ignore)
{
    job->ignore_copy_permission = ignore;
}

int pdftext_job_copy_forbidden(const pdftext_job* job)
{
    return job->copy_forbidden;
}

int pdftext_job_page_count(const pdftext_job* job)
{
    return job->page_count;
}

// A form whose catalog asks readers to draw its fields anew (NeedAppearances)
// keeps the values only in the fields: the appearances the producer stored
// are empty or stale. Text and choice fields lose their stored appearance
// before the page is loaded, so MuPDF draws them from their values as it
// draws fields that never had one, and the text holds what a viewer shows.
static void drop_stale_field_appearances(fz_context* ctx, pdf_document* pdf, int index)
{
    pdf_obj* const annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, index), PDF_NAME(Annots));
    const int count = pdf_array_len(ctx, annots);
    for (int i = 0; i < count; ++i) {
        pdf_obj* const annot = pdf_array_get(ctx, annots, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
            continue;
        const int type = pdf_field_type(ctx, annot);
        if (type == PDF_WIDGET_TYPE_TEXT || type == PDF_WIDGET_TYPE_COMBOBOX || type == PDF_WIDGET_TYPE_LISTBOX)
            pdf_dict_del(ctx, annot, PDF_NAME(AP));
    }
}

pdftext_status pdftext_job_extract_page(pdftext_job* job, int index)
{
    fz_context* const ctx = job->ctx;
    job->status = PDFTEXT_DAMAGED;
    job->rtl_line_count = 0;
    job->line_style_count = 0;

    fz_try(ctx)
    {
        if (job->text)
            fz_clear_buffer(ctx, job->text);
        else
            job->text = fz_new_buffer(ctx, 64 * 1024);
        job->out = fz_new_output_with_buffer(ctx, job->text);
        // The page with its annotations and form fields, through a display
        // list as mutool does: the list changes how some vertical text is
        // spaced, and the output is meant to match mutool's to the byte.
        if (job->redraw_fields)
            drop_stale_field_appearances(ctx, pdf_specifics(ctx, job->doc), index);
        job->page = fz_load_page(ctx, job->doc, index);
        job->list = fz_new_display_list_from_page(ctx, job->page);
        job->stext = fz_new_stext_page(ctx, fz_bound_page(ctx, job->page));
        fz_stext_options options = {.flags = FZ_STEXT_MEDIABOX_CLIP};
        if (job->dehyphenate)
            options.flags |= FZ_STEXT_DEHYPHENATE;
        job->device = fz_new_stext_device(ctx, job->stext, &options);
        fz_run_display_list(ctx, job->list, job->device, fz_identity, fz_infinite_rect, NULL);
        fz_close_device(ctx, job->device);
        join_vertical_columns(job->stext);
        order_vertical_columns(ctx, job);
        put_rtl_lines_in_visual_order(ctx, job);
        fz_print_stext_page_as_text(ctx, job->out, job->stext);
        find_rtl_lines(ctx, job);
        if (job->keep_line_styles)
            note_line_styles(ctx, job);
        fz_drop_device(ctx, job->device);
        job->device = NULL;
        job->page_has_images = 0;
        job->device = new_image_finder(ctx, &job->page_has_images);
        fz_run_display_list(ctx, job->list, job->device, fz_identity, fz_infinite_rect, NULL);
        fz_close_device(ctx, job->device);
        fz_close_output(ctx, job->out);
        job->status = PDFTEXT_OK;
    }
    fz_always(ctx)
    {
        release_page(job);
    }
    fz_catch(ctx)
    {
        job->status = failure_status(ctx, job->status);
        fz_drop_buffer(ctx, job->text);
        job->text = NULL;
        job->rtl_line_count = 0;
        job->line_style_count = 0;
    }
    return job->status;
}

const pdftext_rtl_line* pdftext_job_rtl_lines(const pdftext_job* job, size_t* count)
{
    *count = job->rtl_line_count;
    return job->rtl_lines;
}

int pdftext_job_page_has_images(const pdftext_job* job)
{
    return job->page_has_images;
}

// Depth first, bounded in depth and in count: a hostile outline may nest or
// repeat without end.
static void walk_outline(fz_context* ctx, fz_document* doc, fz_outline* item, int depth, int max_depth, int* left,
                         pdftext_outline_entry each, void* user)
{
    for (; item && *left > 0; item = item->next) {
        --*left;
        if (item->title)
            each(user, item->title, depth, fz_page_number_from_location(ctx, doc, item->page));
        if (depth + 1 < max_depth)
            walk_outline(ctx, doc, item->down, depth + 1, max_depth, left, each, user);
    }
}

int pdftext_job_outline(pdftext_job* job, pdftext_outline_entry each, void* user, int max_entries, int max_depth)
{
    fz_context* ctx = job->ctx;
    fz_outline* volatile outline = NULL;
    int ok = 1;
    int left = max_entries;
    fz_try(ctx)
    {
        outline = fz_load_outline(ctx, job->doc);
        walk_outline(ctx, job->doc, outline, 0, max_depth, &left, each, user);
    }
    fz_always(ctx)
    {
        fz_drop_outline(ctx, outline);
    }
    fz_catch(ctx)
    {
        ok = 0;
    }
    return ok;
}

const char* pdftext_job_text(const pdftext_job* job, size_t* length)
{
    unsigned char* data = NULL;
    *length = job->text ? fz_buffer_storage(job->ctx, job->text, &data) : 0;
    return (const char*)data;
}

// Scale from PDF points to pixels: `resolution` dpi unless the picture would
// outgrow the limits above.
static float render_zoom(fz_rect bounds, int resolution)
{
    const double width = bounds.x1 - bounds.x0;
    const double height = bounds.y1 - bounds.y0;
    double zoom = resolution / 72.0;
    if (width * height * zoom * zoom > max_render_pixels)
        zoom = sqrt(max_render_pixels / (width * height));
    if (fmax(width, height) * zoom > max_render_side)
        zoom = max_render_side / fmax(width, height);
    return (float)zoom;
}

pdftext_status pdftext_job_render_page(pdftext_job* job, int index, int resolution, pdftext_gray_image* image)
{
    fz_context* const ctx = job->ctx;
    memset(image, 0, sizeof *image);
    fz_drop_pixmap(ctx, job->pixmap);
    job->pixmap = NULL;
    job->status = PDFTEXT_DAMAGED;

    fz_try(ctx)
    {
        job->page = fz_load_page(ctx, job->doc, index);
        const fz_rect bounds = fz_bound_page(ctx, job->page);
        if (!fz_is_empty_rect(bounds)) {
            const float zoom = render_zoom(bounds, resolution);
            // Without alpha the page is drawn on white, as it would be printed.
            job->pixmap = fz_new_pixmap_from_page(ctx, job->page, fz_scale(zoom, zoom), fz_device_gray(ctx), 0);
            image->width = fz_pixmap_width(ctx, job->pixmap);
            image->height = fz_pixmap_height(ctx, job->pixmap);
            image->stride = (int)fz_pixmap_stride(ctx, job->pixmap);
            image->resolution = (int)lround(zoom * 72.0);
            image->samples = fz_pixmap_samples(ctx, job->pixmap);
        }
        job->status = PDFTEXT_OK;
    }
    fz_always(ctx)
    {
        release_page(job);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            job->status = PDFTEXT_OUT_OF_MEMORY;
        fz_drop_pixmap(ctx, job->pixmap);
        job->pixmap = NULL;
        memset(image, 0, sizeof *image);
    }
    return job->status;
}

int pdftext_job_info(pdftext_job* job, const char* key, char* buffer, int size)
{
    fz_context* const ctx = job->ctx;
    char name[64];
    volatile int length = -1;
    if (!job->doc || size <= 0 || strlen(key) + 6 > sizeof name)
        return -1;
    strcpy(name, "info:");
    strcat(name, key);
    fz_try(ctx)
    {
        pdf_document* const pdf = pdf_specifics(ctx, job->doc);
        if (strcmp(key, "Lang") == 0) {
            // The language is the catalog's, not the Info dictionary's.
            pdf_obj* const lang = pdf ? pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Lang") : NULL;
            if (pdf_is_string(ctx, lang)) {
                fz_strlcpy(buffer, pdf_to_text_string(ctx, lang), (size_t)size);
                length = 1;
            }
        } else {
            length = fz_lookup_metadata(ctx, job->doc, name, buffer, size);
        }
    }
    fz_catch(ctx)
    {
        length = -1;
    }
    // MuPDF gives the size the whole value needs; the buffer holds a prefix.
    if (length > 0)
        length = (int)strlen(buffer);
    return length;
}

const unsigned char* pdftext_job_xmp(pdftext_job* job, size_t max_length, size_t* length)
{
    fz_context* const ctx = job->ctx;
    pdf_document* const pdf = job->doc ? pdf_specifics(ctx, job->doc) : NULL;
    unsigned char* data = NULL;
    *length = 0;
    if (!pdf)
        return NULL;
    fz_drop_buffer(ctx, job->xmp);
    job->xmp = NULL;
    fz_try(ctx)
    {
        pdf_obj* const stream = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Metadata");
        if (pdf_is_stream(ctx, stream))
            job->xmp = pdf_load_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, job->xmp);
        job->xmp = NULL;
    }
    if (!job->xmp)
        return NULL;
    *length = fz_buffer_storage(ctx, job->xmp, &data);
    if (*length > max_length) {
        *length = 0;
        return NULL;
    }
    return data;
}

void pdftext_job_join_hyphens(pdftext_job* job, int join)
{
    job->dehyphenate = join;
}

void pdftext_job_keep_line_styles(pdftext_job* job, int keep)
{
    job->keep_line_styles = keep;
}

const pdftext_line_style* pdftext_job_line_styles(const pdftext_job* job, size_t* count, float* page_width,
                                                  float* page_height)
{
    *count = job->line_style_count;
    *page_width = job->page_width;
    *page_height = job->page_height;
    return job->line_styles;
}
