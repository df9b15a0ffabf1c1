// tessel: building finite automata over element-name symbols (a local name
// and a namespace), with counters for bounded repetition, for content models;
// compiled with xmlAutomataCompile and run with the exec contexts of
// <tessel/xmlregexp.h>.
#ifndef TESSEL_XMLAUTOMATA_H
#define TESSEL_XMLAUTOMATA_H

#include <tessel/xmlregexp.h>

#ifdef __cplusplus
extern "C" {
#endif

// Unbounded maximum for counters and counted transitions.
#define XML_AUTOMATA_UNBOUNDED (-1)

// An automaton under construction. Opaque.
typedef struct _xmlAutomata xmlAutomata;
typedef xmlAutomata *xmlAutomataPtr;
// A state of an automaton under construction, owned by the automaton.
typedef struct _xmlAutomataState xmlAutomataState;
typedef xmlAutomataState *xmlAutomataStatePtr;

// A new automaton with one (initial) state; null when memory runs out.
// Free with xmlFreeAutomata.
xmlAutomataPtr xmlNewAutomata(void);

// Frees an automaton and its states; null is allowed. Expressions compiled
// from it stay valid.
void xmlFreeAutomata(xmlAutomataPtr am);

// The initial state; null on a null argument.
xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am);

// Marks a state as accepting. 0 on success, -1 on a bad argument.
int xmlAutomataSetFinalState(xmlAutomataPtr am, xmlAutomataStatePtr state);

// A new state; null on a bad argument or out of memory.
xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am);

// A transition from `from` to `to` on an element named `name` in namespace
// `ns` (null: no namespace). A `to` of null makes a new state. A name of "*"
// accepts any name in that namespace. `data` is handed back by the exec
// context when the transition is taken. The strings are copied. Returns the
// target state, or null on a bad argument or out of memory.
xmlAutomataStatePtr xmlAutomataNewTransition2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to, const xmlChar *name,
                                              const xmlChar *ns, void *data);

// A transition on any element whose namespace is neither `ns` nor absent
// (the ##other wildcard); otherwise as xmlAutomataNewTransition2.
xmlAutomataStatePtr xmlAutomataNewNegTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to, const xmlChar *ns, void *data);

// A transition on any element at all (the ##any wildcard).
xmlAutomataStatePtr xmlAutomataNewAnyTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                           xmlAutomataStatePtr to, void *data);

// A transition taken without reading a symbol.
xmlAutomataStatePtr xmlAutomataNewEpsilon(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                          xmlAutomataStatePtr to);

// A new counter whose value must lie in [min, max] (max may be
// XML_AUTOMATA_UNBOUNDED) for xmlAutomataNewCounterTrans to pass. Counters
// start at 0. Returns the counter's number, or -1 on a bad argument or out of
// memory.
int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max);

// An epsilon transition that adds one to `counter`; it is refused at run
// time once the counter has reached its max. Put it on the edge that enters
// an iteration of a repeated particle (the end of an iteration leading back
// to the state before it), so that an iteration past the maximum is refused
// at its first symbol.
xmlAutomataStatePtr xmlAutomataNewCountedTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to, int counter);

// An epsilon transition allowed only while `counter` lies in [min, max]; taking
// it resets the counter to 0. Use it on the exit edge of a repeated particle,
// from the state its iterations start from.
xmlAutomataStatePtr xmlAutomataNewCounterTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                               xmlAutomataStatePtr to, int counter);

// A repeated transition on (name, ns) taken between min and max times
// (max may be XML_AUTOMATA_UNBOUNDED) before reaching `to`, built with a
// counter so large bounds cost no states. min may be 0.
xmlAutomataStatePtr xmlAutomataNewCountTrans2(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                              xmlAutomataStatePtr to, const xmlChar *name,
                                              const xmlChar *ns, int min, int max, void *data);

// 1 when the automaton is deterministic (from no state can one symbol lead
// along two different transitions), which is the Unique Particle Attribution
// check for a content model built with one transition per particle; 0 when
// not; -1 on a bad argument or out of memory. When not deterministic and
// data1/data2 are not null, they receive the data pointers of two competing
// transitions.
int xmlAutomataIsDeterminist(xmlAutomataPtr am, void **data1, void **data2);

// Compiles the automaton into an expression run with xmlRegNewExecCtxt.
// Returns null on a bad argument or out of memory. The automaton stays
// usable and still owned by the caller.
xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am);

#ifdef __cplusplus
}
#endif
#endif
