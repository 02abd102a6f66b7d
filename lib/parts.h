// The library's parts, each registering its functions (library.cc calls them all).
#pragma once

namespace qz {

class Functions;

void register_native_routines(Functions& f);  // CURSOR DISKSPACE GETE HEADER LUPDATE RECSIZE
void register_text_utilities(Functions& f);   // ISALPHA ISLOWER ISUPPER LEFT RIGHT STUFF ALLTRIM
void register_number_utilities(Functions& f);  // LENNUM MOD STRZERO
void register_time_utilities(Functions& f);   // DAYS SECS AMPM TSTRING ELAPTIME
void register_misc_utilities(Functions& f);   // DBF FKMAX FKLABEL NDX OS VERSION SOUNDEX READKEY

}  // namespace qz
