# Puts the template's own heading in place of the placeholder comment xgettext writes, so
# that regenerating po/gzum.pot changes only what the sources changed.
# Run with -DPOT=path/to/gzum.pot.
file(READ ${POT} text)
string(FIND "${text}" "#, fuzzy\nmsgid \"\"" start)
if(start LESS 0)
    message(FATAL_ERROR "${POT} has no header entry")
endif()
string(SUBSTRING "${text}" ${start} -1 rest)
file(WRITE ${POT}
     "# Message template of gzum, the desktop front-end of zum.\n"
     "# Made with xgettext from the files of POTFILES.in (target gzum-pot).\n"
     "#\n"
     "${rest}")
