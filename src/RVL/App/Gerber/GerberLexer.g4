// Tokens of the extended Gerber format as far as the overlay reader uses it.
// Rule order is significant: it fixes the token numbers and, between two
// rules matching input of the same length, the winner.
lexer grammar GerberLexer;

@lexer::members {
// Whether the character after the text matched so far opens a coordinate
// or an operation: "G01X100Y200D01*" sets the mode and goes on in the same
// block, where "G10" or "G12" are other codes.
bool AtOperand()
{
    const size_t c = _input->LA(1);
    return c == 'X' || c == 'Y' || c == 'I' || c == 'J' || c == 'D';
}
}

// ---------------------------------------------------------------- commands
MO      : '%MO' ('MM' | 'IN') '*%';
FS      : '%FSLAX' DIGIT DIGIT 'Y' DIGIT DIGIT '*%';
AD      : '%AD' -> pushMode(MODE_AD);
AM      : '%AM' -> pushMode(MODE_AM);
D01     : 'D01*';
D02     : 'D02*';
D03     : 'D03*';
DCODE   : 'D' '0'* POSITIVE_DIGIT DIGIT*;
G01     : 'G01*';
G02     : 'G02*';
G03     : 'G03*';
// Interpolation modes as many CAD programs write them: in the block of the
// coordinates they apply to, or without the leading zero.
G01_OPEN : 'G' '0'? '1' ('*' | {AtOperand()}?) -> type(G01);
G02_OPEN : 'G' '0'? '2' ('*' | {AtOperand()}?) -> type(G02);
G03_OPEN : 'G' '0'? '3' ('*' | {AtOperand()}?) -> type(G03);
G04     : 'G04' ANY* '*';
G75     : 'G75*';
G36     : 'G36*';
G37     : 'G37*';
LP      : '%LP' 'C'..'D' '*%';
LM      : '%LM' ('N' | 'XY' | 'X'..'Y') '*%';
LR      : '%LR' -> pushMode(COMMAND);
LS      : '%LS' -> pushMode(COMMAND);
AB      : '%AB';
SR      : '%SR' -> pushMode(COORD);
TF      : '%TF' -> pushMode(TX);
TA      : '%TA' -> pushMode(TX);
TO      : '%TO' -> pushMode(TX);
TD      : '%TD' -> pushMode(TX);
M02     : 'M02*';
X       : 'X';
Y       : 'Y';
I       : 'I';
J       : 'J';
INTEGER : SIGN? DIGIT+;
ASTERISK: '*';
END     : '%';
NEWLINE : [\n\r]+ -> skip;

// ---------------------------------------- value of a level rotation/scaling
mode COMMAND;
COM_ASTERISK   : '*' -> type(ASTERISK), popMode;
SEP            : ',';
MACRO_VARIABLE : '$' DIGIT* POSITIVE_DIGIT DIGIT*;
DECIMAL        : SIGN? DIGIT+ ('.' DIGIT+)? | '.' DIGIT+;
COM_NEWLINE    : [\n\r]+ -> skip;

// ------------------------------------------------ text of a macro comment
mode MODE_STRING;
STRING         : ~[\n\r%*]+ -> popMode;
STRING_NEWLINE : [\n\r]+ -> skip;

// ------------------------------------- aperture number of a definition
mode MODE_AD;
AD_APERTURE_IDENTIFIER : 'D' '0'* POSITIVE_DIGIT DIGIT* -> type(DCODE), mode(MODE_AD1);
AD_NEWLINE             : [\n\r]+ -> skip;

// ------------------------------------------------------ aperture template
mode MODE_AD1;
AD_C        : 'C' -> mode(COORD);
AD_R        : 'R' -> mode(COORD);
AD_O        : 'O' -> mode(COORD);
AD_P        : 'P' -> mode(COORD);
NAME        : NAME_FRAG -> mode(COORD);
AD1_NEWLINE : [\n\r]+ -> skip;

// ------------------------ aperture parameters and step-and-repeat values
mode COORD;
CO_X        : 'X' -> type(X);
CO_Y        : 'Y' -> type(Y);
CO_I        : 'I' -> type(I);
CO_J        : 'J' -> type(J);
CO_ASTERISK : '*' -> type(ASTERISK);
CO_DECIMAL  : (SIGN? DIGIT+ ('.' DIGIT+)? | '.' DIGIT+) -> type(DECIMAL);
CO_END      : '%' -> type(END), popMode;
CO_SEP      : ',' -> type(SEP);
CO_NEWLINE  : [\n\r]+ -> skip;

// ----------------------------------------------------- aperture macro name
mode MODE_AM;
AM_NAME     : ALPHA_CHAR ALPHA_NUM_CHAR* -> type(NAME);
AM_ASTERISK : '*' -> type(ASTERISK), mode(MACRO_BODY_START);
AM_NEWLINE  : [\n\r]+ -> skip;

// ------------------------------------------- first item of a macro line
mode MACRO_BODY_START;
PRIMID0               : '0' -> mode(MACRO_BODY), pushMode(MODE_STRING);
PRIMID1               : '1' -> mode(MACRO_BODY);
PRIMID20              : '2' '0' -> mode(MACRO_BODY);
PRIMID21              : '2' '1' -> mode(MACRO_BODY);
PRIMID4               : '4' -> mode(MACRO_BODY);
PRIMID5               : '5' -> mode(MACRO_BODY);
PRIMID7               : '7' -> mode(MACRO_BODY);
MACDEF_MACRO_VARIABLE : '$' DIGIT* POSITIVE_DIGIT DIGIT* -> type(MACRO_VARIABLE), mode(MACRO_BODY);
MAC_END               : '%' -> type(END), popMode;
MACSTART_NEWLINE      : [\n\r]+ -> skip;

// ------------------------------------ parameters and arithmetic of a macro line
mode MACRO_BODY;
MAC_ASTERISK         : '*' -> type(ASTERISK), mode(MACRO_BODY_START);
ASSIGN               : '=';
MAC_UNSIGNED_DECIMAL : (DIGIT+ ('.' DIGIT+)? | '.' DIGIT+) -> type(DECIMAL);
MAC_SEP              : ',' -> type(SEP);
MAC_MACRO_VARIABLE   : '$' DIGIT* POSITIVE_DIGIT DIGIT* -> type(MACRO_VARIABLE);
ADD                  : '+';
SUB                  : '-';
MUL                  : [Xx];
DIV                  : '/';
PARENL               : '(';
PARENR               : ')';
MAC_NEWLINE          : [\n\r]+ -> skip;

// ----------------------------------------------------- attribute name
mode TX;
FILE_ATTRIBUTE_BUILTIN
    : '.Part' | '.FileFunction' | '.FilePolarity' | '.SameCoordinates'
    | '.CreationDate' | '.GenerationSoftware' | '.ProjectId' | '.MD5';
APERTURE_ATTRIBUTE_BUILTIN
    : '.AperFunction' | '.DrillTolerance' | '.FlashText';
OBJECT_ATTRIBUTE_BUILTIN
    : '.N' | '.P' | '.CRot' | '.CMfr' | '.CMPN' | '.CVal' | '.CMnt' | '.CFtp'
    | '.CPgN' | '.CPgD' | '.CHgt' | '.CLbN' | '.CLbD' | '.CSup' | '.C';
USER_NAME   : [$A-Z_a-z] [.0-9A-Z_a-z]*;
TX_SEP      : ',' -> type(SEP), mode(FIELDS);
TX_ASTERISK : '*' -> type(ASTERISK), popMode;
TX_NEWLINE  : [\n\r]+ -> skip;

// --------------------------------------------------- attribute values
mode FIELDS;
FIELD_SEP      : ',' -> type(SEP);
FIELD          : ~[\n\r%*,]+;
FIELD_ASTERISK : '*' -> type(ASTERISK), popMode;
FIELD_NEWLINE  : [\n\r]+ -> skip;

fragment ANY            : ~[%*];
fragment NAME_FRAG      : ALPHA_CHAR ALPHA_NUM_CHAR*;
fragment ALPHA_CHAR     : [.A-Za-z];
fragment ALPHA_NUM_CHAR : [.0-9A-Za-z];
fragment DIGIT          : [0-9];
fragment POSITIVE_DIGIT : [1-9];
fragment SIGN           : [+-];
