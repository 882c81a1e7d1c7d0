/* The UI layer: the one interface through which the engine shows text, tables, forms and
 * files and asks questions.
 *
 * One process-wide handle (zumui_init) holds the accumulated text and the open text table.
 * Tables, file contents and choice prompts always use the standard streams; what differs
 * between front-ends (appending to the output, an information text, a yes/no question, a
 * form, clearing the output) goes through a table of functions that the front-end installs
 * at start with zumui_set_frontend. Without one, the terminal front-end is used.
 *
 * Line protocol: to emit one formatted line, allocate linesize + 1 bytes into the handle's
 * line, format into it with a limit of linesize bytes, pass it to zumui_line_new or
 * zumui_line_add and free it (zumui_line_addf formats and appends in one call). When the text is
 * complete, pass the handle's text to zumui_write_info or zumui_write. Code that formats straight
 * into text stays within textsize - 1 characters plus the terminating zero. The handle remembers
 * where its text ends, so such code must not extend a shorter text of its own with
 * zumui_line_add: it starts that text with zumui_line_new instead. */
#ifndef ZUM_UI_ZUMUI_H
#define ZUM_UI_ZUMUI_H

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* Initial capacity of the handle's text, and the initial value of textmax. */
#define ZUMUI_TEXT_SIZE 65536

typedef struct zumui_handle {
    int flag1;         /* 1 at creation; nothing reads it */
    int flag2;         /* 1 at creation; nothing reads it */
    int level;         /* verbosity given at creation; nothing consults it */
    char *name;        /* the front-end's name */
    char *ident;       /* identity given at creation, "gzum" when none */
    char *line;        /* scratch line of the caller; not owned by the handle */
    char *text;        /* the accumulated text, owned, textsize bytes */
    int linesize;      /* largest line a caller may format into line */
    int textsize;      /* capacity of text in bytes */
    char *tableformat; /* widths of the open text table ("20,25,20"), or NULL */
} zumui_handle;

/* The process-wide UI handle; NULL until the front-end creates it. */
ZUM_API extern zumui_handle *zumui;
/* 3 makes zumui_yesno and zumui_select answer with their default without asking; repair
 * and clean-up ask only when it is 1. Initially 2. */
ZUM_API extern int vote_mode;
/* The standard size of a UI text buffer; initially ZUMUI_TEXT_SIZE. */
ZUM_API extern int textmax;

/* One row of a form as a front-end shows it: label is "" for an entry whose key equals the
 * key of the entry before it, value is "" for an absent value. Both point into the form. */
typedef struct zumui_form_row {
    const char *label;
    const char *value;
} zumui_form_row;

/* What a front-end supplies. Every function gets data first. A NULL function falls back to
 * the terminal front-end's. The strings must live as long as the table is installed. */
typedef struct zumui_frontend {
    const char *name; /* the handle's name, e.g. "gzum gtk interface" */
    const char *tag;  /* zumui_init prints "zumui-<tag> initialized\n" on standard error */
    void *data;
    /* Appends text to the output (zumui_write). */
    void (*append)(void *data, const char *text);
    /* Shows an information text and returns when the user has seen it (zumui_write_info). */
    void (*info)(void *data, const char *text);
    /* Asks a yes/no question: 1 yes, 0 no, def when there is no answer, or a negative value
     * when the question was dismissed (zumui_yesno). */
    int (*yesno)(void *data, const char *question, int def);
    /* Shows a titled, read-only form of count rows (zumui_write_form). */
    void (*form)(void *data, const char *title, const zumui_form_row *rows, int count);
    /* Empties the output (zumui_clear_input). */
    void (*clear)(void *data);
} zumui_frontend;

/* Installs a front-end (copied; NULL restores the terminal one). Call before zumui_init, so
 * that the handle carries the front-end's name. */
ZUM_API void zumui_set_frontend(const zumui_frontend *fe);
/* The front-end in use (never NULL; owned by the layer). */
ZUM_API const zumui_frontend *zumui_get_frontend(void);
/* The terminal front-end: output on standard output, questions on standard error, answers
 * from standard input. Static, never released. */
ZUM_API const zumui_frontend *zumui_tty_frontend(void);

/* New handle (release with zumui_free, or keep for the life of the process); NULL with
 * "Failed to initiallize ui\n" on standard error when memory is short. ident NULL: "gzum". */
ZUM_API zumui_handle *zumui_init(const char *ident, int level);
/* Releases the handle and what it owns (not line); clears zumui when it is that handle. */
ZUM_API void zumui_free(zumui_handle *ui);
ZUM_API void zumui_level(zumui_handle *ui, int level);

/* Empties the output, then makes the handle's text a copy of text (NULL: ""). Returns the
 * handle's text (owned by the handle), or NULL for a NULL handle or when memory is short. */
ZUM_API char *zumui_line_new(zumui_handle *ui, const char *text);
/* Appends text (NULL: nothing) to the handle's text, growing it by doubling. Returns the
 * handle's text, or NULL for a NULL handle or when memory is short (text left as it was). */
ZUM_API char *zumui_line_add(zumui_handle *ui, const char *text);
/* The line protocol in one call: formats the line, cuts it to linesize - 1 characters (the
 * limit of linesize bytes) and appends it; the handle's line is left alone. Returns the
 * handle's text, or NULL. */
ZUM_API char *zumui_line_addf(zumui_handle *ui, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

/* Appends text to the output, then empties the handle's text (text may be that text); 0,
 * or -1 for a NULL handle. */
ZUM_API int zumui_write(zumui_handle *ui, const char *text);
/* Shows text as information and returns when it has been seen; 0, or -1 for a NULL handle.
 * The flag is not used. */
ZUM_API int zumui_write_info(zumui_handle *ui, const char *text, int flag);
/* 1 yes, 0 no, or a negative front-end response; the default at once when vote_mode is 3
 * or the handle is NULL. Prints the answer and "will return %d\n" on standard output. */
ZUM_API int zumui_yesno(zumui_handle *ui, const char *question, int def);
/* Shows the form's entries as labelled read-only fields; the form stays the caller's. 0, or
 * -1 for a NULL handle. */
ZUM_API int zumui_write_form(zumui_handle *ui, const char *title, ekva *form);
/* Copies the file to standard output: the number of bytes copied, or -1 when the file cannot
 * be read (or standard output cannot be written). The flag is not used. */
ZUM_API long zumui_write_file(zumui_handle *ui, const char *path, int flag);

/* Prints the title and the headings of columns (heading = key, width = value, 20 when absent
 * or not a number) on standard output and opens a text table; 0, or -1 for a NULL handle or
 * when memory is short. The record stays the caller's. */
ZUM_API int zumui_write_table_new(zumui_handle *ui, const char *title, ekva *columns);
/* Prints one row (one entry per column, the values shown); 0, or -1 with a message on
 * standard error when no table is open or the entry count differs (which closes the table).
 * The flag is not used. */
ZUM_API int zumui_write_table_add(zumui_handle *ui, ekva *row, int flag);
/* Prints a newline and closes the table; 0, or -1 for a NULL handle. */
ZUM_API int zumui_write_table_end(zumui_handle *ui, void *unused);

/* Asks on standard error for one of the choices (key = answer, value = description) and
 * reads the answer from standard input. Returns the chosen key as stored in choices (owned
 * by the record), the default pointer itself, or NULL when there is no usable answer (end of
 * input without a valid default). With allow_own, choosing the last entry asks for a text
 * that replaces its description. The default at once when vote_mode is 3 or the handle is
 * NULL. */
ZUM_API const char *zumui_select(zumui_handle *ui, const char *title, ekva *choices,
                                 const char *def, int allow_own);
/* Empties the output of the front-end. */
ZUM_API void zumui_clear_input(void);

ZUM_END_DECLS

#endif
