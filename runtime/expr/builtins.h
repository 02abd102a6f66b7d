// The run time's built-in functions, by topic (fn_*.cc), registered in the function registry when the
// Expressions are made. Their result widths follow number.h: integer results have the default integer
// part of 10 positions, except DAY(), MONTH() and DOW() (3), YEAR() (5) and RECNO() (7).
#pragma once

namespace qz {

class Functions;

void register_text_functions(Functions& f);     // LEN SUBSTR STR VAL LTRIM TRIM RTRIM UPPER LOWER SPACE
                                                // REPLICATE AT CHR ASC
void register_number_functions(Functions& f);   // INT ROUND ABS MAX MIN SQRT EXP LOG
void register_date_functions(Functions& f);     // DATE TIME SECONDS CTOD DTOC DTOS DAY MONTH YEAR DOW
                                                // CDOW CMONTH
void register_db_functions(Functions& f);       // RECNO RECCOUNT LASTREC EOF BOF FOUND DELETED FIELD
                                                // FIELDNAME FCOUNT ALIAS SELECT NETERR FILE
void register_console_functions(Functions& f);  // INKEY LASTKEY UPDATED ISCOLOR ROW COL MEMOEDIT
void register_misc_functions(Functions& f);     // EMPTY TYPE TRANSFORM PCOUNT ARRAY

void register_builtins(Functions& f);

}  // namespace qz
