%{
// The map text's grammar. Actions build the map as they reduce; a grid is compiled when it
// is complete. The first syntax or semantic error ends the parse without a result.
#include "mobility/core/MapParseTree.h"

using namespace Corvane;
using namespace Corvane::beammap;

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static int g_power[4];
%}

%define api.prefix {beammap_}
%define parse.error verbose

%union {
    int num;
    std::string* str;
    Corvane::BeamTaggedValue* value;
    std::vector<Corvane::BeamTaggedValue>* values;
    Corvane::BeamDef* def;
    std::vector<Corvane::BeamDef>* defs;
    Corvane::BeamMapHeader* header;
    Corvane::beammap::Entry* entry;
    std::vector<Corvane::beammap::Entry>* entries;
    Corvane::beammap::Deg* deg;
    std::vector<Corvane::beammap::Deg>* degs;
    Corvane::beammap::Axis* axis;
    Corvane::beammap::Rect* rect;
    std::vector<Corvane::beammap::Rect*>* rects;
    Corvane::BeamGridWord grid;
    int date[4];
}

%token YYEOF 0 "$end"
%token <num> TK_NUM
%token <str> TK_NAME TK_STRING
%token TK_COLON
%token TK_BAD "$undefined"

%type <header> def
%type <defs> beam_defs
%type <def> beam_def
%type <str> beam_name
%type <values> tagged_values
%type <value> tagged_value value
%type <rect> mrect mrect_body
%type <rects> mrects
%type <entries> beams
%type <entry> beam
%type <grid> grid
%type <axis> cvect
%type <degs> degs
%type <deg> deg range
%type <date> date

%%

map
    : def beam_defs mrect
        {
            g_state->result = BuildMap($1, $2, $3);
            if (!g_state->result)
                YYABORT;
        }
    | TK_COLON TK_NUM grid
        {
            g_state->maplet = true;
            if (!StoreMaplet($2, $3))
                YYABORT;
        }
    ;

def
    : TK_NAME TK_COLON date TK_COLON tagged_values power TK_STRING
        {
            BeamMapHeader* h = g_state->Make<BeamMapHeader>(g_state->headers);
            h->name = *$1;
            for (int i = 0; i < 4; ++i)
                h->date[i] = $3[i];
            h->values = std::move(*$5);
            for (int i = 0; i < 4; ++i)
                h->power[i] = g_power[i];
            h->text = *$7;
            $$ = h;
        }
    ;

date
    : TK_NUM '-' TK_NUM '-' TK_NUM '-' TK_NUM
        { $$[0] = $1; $$[1] = $3; $$[2] = $5; $$[3] = $7; }
    ;

power
    : '{' TK_NUM '-' TK_NUM '=' TK_NUM '-' TK_NUM '}'
        { g_power[0] = $2; g_power[1] = $4; g_power[2] = $6; g_power[3] = $8; }
    ;

beam_defs
    : beam_defs beam_def { $$ = $1; $$->push_back(std::move(*$2)); }
    | beam_def
        {
            $$ = g_state->Make<std::vector<BeamDef>>(g_state->def_lists);
            $$->push_back(std::move(*$1));
        }
    ;

beam_def
    : beam_name TK_NUM TK_COLON tagged_values ';'
        {
            $$ = g_state->Make<BeamDef>(g_state->defs);
            $$->name = *$1;
            $$->beam = $2;
            $$->values = std::move(*$4);
        }
    | beam_name TK_NUM TK_COLON ';'
        {
            $$ = g_state->Make<BeamDef>(g_state->defs);
            $$->name = *$1;
            $$->beam = $2;
        }
    ;

beam_name
    : TK_NAME { $$ = $1; }
    | TK_STRING { $$ = $1; }
    ;

tagged_values
    : tagged_values ',' tagged_value { $$ = $1; $$->push_back(std::move(*$3)); }
    | tagged_value
        {
            $$ = g_state->Make<std::vector<BeamTaggedValue>>(g_state->value_lists);
            $$->push_back(std::move(*$1));
        }
    ;

tagged_value
    : TK_NAME '=' value { $$ = $3; $$->name = *$1; }
    ;

value
    : TK_NUM
        {
            $$ = g_state->Make<BeamTaggedValue>(g_state->values);
            $$->numeric = true;
            $$->number = $1;
        }
    | TK_STRING
        {
            $$ = g_state->Make<BeamTaggedValue>(g_state->values);
            $$->text = *$1;
        }
    ;

mrect
    : '(' TK_NUM ',' TK_NUM ')' mrect_body
        { $$ = $6; $$->cells = Cells::kRowColumn; $$->a = $2; $$->b = $4; }
    | '(' TK_NUM '-' TK_NUM ')' mrect_body
        { $$ = $6; $$->cells = Cells::kSpan; $$->a = $2; $$->b = $4; }
    | '(' TK_NUM ')' mrect_body
        { $$ = $4; $$->cells = Cells::kOne; $$->a = $2; }
    | ')' mrect_body
        { $$ = $2; $$->cells = Cells::kNext; }
    ;

mrect_body
    : beams
        {
            $$ = g_state->Make<Rect>(g_state->rects);
            $$->body = Body::kBeams;
            $$->beams = $1;
        }
    | grid
        {
            $$ = g_state->Make<Rect>(g_state->rects);
            $$->body = Body::kGrid;
            $$->grid = $1;
        }
    | TK_NUM
        {
            $$ = g_state->Make<Rect>(g_state->rects);
            $$->body = Body::kCopy;
            $$->copy = $1;
        }
    | %empty
        {
            $$ = g_state->Make<Rect>(g_state->rects);
        }
    ;

beams
    : beams beam { $$ = $1; $$->push_back(*$2); }
    | beam
        {
            $$ = g_state->Make<std::vector<Entry>>(g_state->entry_lists);
            $$->push_back(*$1);
        }
    ;

beam
    : TK_NUM TK_COLON TK_NUM ',' TK_NUM ';'
        {
            static Entry e;
            e = Entry();
            e.beam = $1;
            e.gain = $3;
            e.quality = $5;
            $$ = &e;
        }
    | TK_NUM ';'
        {
            static Entry e;
            e = Entry();
            e.reference = true;
            e.index = $1;
            $$ = &e;
        }
    ;

grid
    : '{' cvect TK_COLON cvect ';' mrects '}'
        {
            $$ = BeamMap::CompileGrid(*$2, *$4, *$6, nullptr);
            if (!$$)
                YYABORT;
        }
    | beams '{' cvect TK_COLON cvect ';' mrects '}'
        {
            $$ = BeamMap::CompileGrid(*$3, *$5, *$7, $1);
            if (!$$)
                YYABORT;
        }
    | TK_COLON '{' TK_NUM '}'
        {
            if ($3 < 1 || $3 > (INT32_MAX - 1) / 2) {
                Report("maplet number is out of range");
                YYABORT;
            }
            $$ = static_cast<BeamGridWord>($3) * 2 + 1;
        }
    | TK_COLON grid { $$ = $2; }
    ;

cvect
    : TK_NUM '/' degs
        {
            $$ = g_state->Make<Axis>(g_state->axes);
            $$->scale = $1;
            $$->degs = std::move(*$3);
        }
    | degs
        {
            $$ = g_state->Make<Axis>(g_state->axes);
            $$->degs = std::move(*$1);
        }
    ;

degs
    : degs ',' deg { $$ = $1; $$->push_back(*$3); }
    | deg
        {
            $$ = g_state->Make<std::vector<Deg>>(g_state->deg_lists);
            $$->push_back(*$1);
        }
    ;

deg
    : range { $$ = $1; }
    | TK_NUM
        {
            static Deg d;
            d = Deg();
            d.first = $1;
            $$ = &d;
        }
    ;

range
    : '[' TK_NUM ',' TK_NUM ',' TK_NUM ']'
        {
            static Deg d;
            d = Deg();
            d.range = true;
            d.first = $2;
            d.last = $4;
            d.step = $6;
            $$ = &d;
        }
    | '[' TK_NUM ',' TK_NUM ']'
        {
            static Deg d;
            d = Deg();
            d.range = true;
            d.first = $2;
            d.last = $4;
            $$ = &d;
        }
    ;

mrects
    : mrects mrect { $$ = $1; $$->push_back($2); }
    | mrect
        {
            $$ = g_state->Make<std::vector<Rect*>>(g_state->rect_lists);
            $$->push_back($1);
        }
    ;

%%
