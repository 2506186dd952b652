/* c_header_check.c - a plain-C program against inotes.h and inotes_fault.h: the headers
 * compile as C and a few calls that need no environment behave as documented. */
#include <stdio.h>
#include <string.h>

#include "inotes.h"
#include "inotes_fault.h"

/* Runs a fixed list of API calls through check(), which prints and counts a failure here instead
   of stopping, so one run shows every failed check and main returns 1 if there was at least one.
   The ID table calls depend on their order: create, insert, scan, destroy. */
static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char server[64];
    char file[64];
    char text[64];
    NotesMemHandle table = NOTES_NULL_HANDLE;
    NotesNoteId id = 0;
    int inserted = 0;

    check(OSPathNetParse("srv!!db.nsf", NULL, 0, server, sizeof server, file, sizeof file) == NOTES_OK &&
              strcmp(server, "srv") == 0 && strcmp(file, "db.nsf") == 0,
          "split a network path");
    /* The mask drops status bits outside the error code, so the plain number can be compared. */
    check((OSPathNetParse("!!db.nsf", NULL, 0, server, sizeof server, file, sizeof file) & NOTES_ERR_MASK) == 274,
          "274 for an empty server part");
    check(OSLoadString(NOTES_ERR_ITEM_NOT_FOUND, text, sizeof text) > 0, "message text of 546");
    check(IDCreateTable(sizeof(NotesNoteId), &table) == NOTES_OK, "create an ID table");
    check(IDInsert(table, 12, &inserted) == NOTES_OK && inserted == 1, "insert a new ID");
    check(IDScan(table, 1, &id) == 1 && id == 12, "scan the ID");
    check(IDDestroyTable(table) == NOTES_OK, "destroy the table");
    /* Counting starts when the rule is set: the create further up does not count, so call 1 is the
       next one. */
    NotesFaultSet("IDCreateTable", 1, 0x3005);
    check(IDCreateTable(sizeof(NotesNoteId), &table) == 0x3005, "injected fault");
    NotesFaultReset();
    check(sizeof(NotesOriginatorId) == 28 && sizeof(NotesTime) == 8, "record sizes");
    return failures == 0 ? 0 : 1;
}
