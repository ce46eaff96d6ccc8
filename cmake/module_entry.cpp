// The module's shared library is made of the static parts of runtime/,
// designdata/, datamodel/, host/ and engines/; this file only gives the target a
// source of its own. Loading the module runs the static initialisers of its
// parts (the diagnostics log among them); the entry point itself does nothing.
