/*
 * Starts the librarian: the JUCE macro creates LibrarianApplication and runs it.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianApplication.h"

START_JUCE_APPLICATION(Aldervine::Lumenfold::LibrarianApplication)
