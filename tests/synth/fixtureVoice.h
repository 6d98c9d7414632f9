// A small Brazilian Portuguese voice for the benchmark and the fuzzer: a few dozen letter-to-sound
// rules, a handful of exceptions and abbreviations, a prosody file and a diphone list holding every
// pair of the br4 symbols. Far from the real rule files, but it drives every path of every stage.
#pragma once

#include <fstream>
#include <string>

namespace fixtureVoice {

inline const char* const kRules =
    "; vowels with accents\n"
    "(\xC1)=a\n(\xC0)=a\n(\xC2)=a\n(\xC3O)=@&w\n(\xC3" "E)=@&y\n(\xC3)=an\n"
    "(\xC9)=ee\n(\xCA)=e\n(\xCD)=i\n(\xD3)=oo\n(\xD4)=o\n(\xD5" "E)=on&y\n(\xD5)=on\n(\xDA)=u\n(\xDC)=w\n"
    "; a e i o u, nasal before m and n\n"
    "(AM)%=@&m2\n(AM)*=an\n(AN)*=an\n(A)=a\n"
    "(ENS)%=en&s2\n(EM)%=en\n(EM)*=en\n(EN)*=en\n(ES)%=y&s2\n%(E)%=y\n(E)%=y\n(E)=e\n"
    "(IM)%=in\n(IM)*=in\n(IN)*=in\n(I)=i\n"
    "(OM)%=on\n(OM)*=on\n(ON)*=on\n(OS)%=w&s2\n(O)%=w\n(O)=o\n"
    "(UM)%=un\n(UM)*=un\n(UN)*=un\n(U)=u\n"
    "; consonants\n"
    "(B)=b\n(CH)=x\n(C)+=s\n(C)=k\n(\xC7)=s\n(D)=d\n(F)=f\n"
    "(GU)+=g\n(G)+=j\n(G)=g\n(H)=\n(J)=j\n(K)=k\n"
    "(LH)=lh\n(L)[=w\n(L)=l\n(M)=m\n(NH)=nh\n(N)=n\n(P)=p\n"
    "(QU)+=k\n(QU)=k&w\n"
    "(RR)=rr\n%(R)=rr\n|(R)=rr\n(R)[=r2\n(R)=r\n"
    "(SS)=s\n#(S)#=z\n(SC)+=s\n(S)[=s2\n(S)=s\n"
    "(T)=t\n(V)=v\n(W)=w\n%(X)=x\n#(X)#=z\n(X)=k&s\n(Y)=i\n(Z)%=s2\n(Z)=z\n";

inline const char* const kExceptions =
    "exame=ezame\n"
    "t\xE1xi=taksi\n"
    "voc\xEA=voss\xEA\n"
    "muito=muinto\n";

inline const char* const kAbbreviations =
    "; abbreviations\n"
    "Dr=doutor\n"
    "Dra=doutora\n"
    "Sr=senhor\n"
    "Sra=senhora\n"
    "av=avenida\n"
    "etc=et c\xE9tera\n";

inline const char* const kProsody =
    "[DURA\xC7\xC3O]\n"
    "_=100\n__=200\n_,=250\n_.=400\n_!=400\n_?=400\n_;=300\n_:=300\n_(=150\n_)=150\n"
    "a=95\n@=110\nan=110\ne=90\nee=100\nen=105\ni=85\nin=100\no=90\noo=100\non=105\nu=85\nun=100\n"
    "y=55\nw=55\nm2=60\n"
    "p=80\nb=70\nt=75\nd=65\nk=80\ng=65\nf=90\nv=70\ns=95\nz=80\nx=100\nj=85\ns2=90\n"
    "m=70\nn=65\nnh=75\nl=60\nlh=75\nr=35\nrr=85\nr2=60\nh=70\n"
    "[CHAVES]\n"
    "o=AR\na=AR\nos=AR\nas=AR\nde=PR\nem=PR\ncom=PR\npor=PR\npara=PR\ne=CJ\nmas=CJ\nque=CJ\n"
    "[PROS\xD3" "DIA]\n"
    "HERTZ=220\n"
    "TABHERTZ=70,78,86,94,100,106,112,120,128,136\n"
    "|..|=?30\n|??|=?38\n|!!|=?27\n|,,|=?64\n|XX|..=?51\n|XX|,,=?66\n|AR|=455\n|PR|=455\n|CJ|=455\n"
    "--|XX|=575\n|XX|=?65\n";

// Every ordered pair of the br4 symbols: no bridges, the worst case for the membership search.
inline std::string diphoneList() {
  const char* const symbols[] = {"_", "a", "@", "an", "b", "d", "e", "ee", "en", "f", "g", "h", "i",
                                 "in", "j", "k", "l", "lh", "m", "m2", "n", "nh", "o", "oo", "on", "p",
                                 "r", "r2", "rr", "s", "s2", "t", "u", "un", "v", "w", "x", "y", "z"};
  std::string list = "; every pair\n";
  for (const char* a : symbols)
    for (const char* b : symbols) list += std::string(a) + " " + b + "\n";
  return list;
}

// Writes portug.nrl, .exc, .abr, .pro and .dfn into `dir` (which ends with a separator).
inline void write(const std::string& dir) {
  auto put = [&](const char* name, const std::string& bytes) { std::ofstream(dir + name, std::ios::binary) << bytes; };
  put("portug.nrl", kRules);
  put("portug.exc", kExceptions);
  put("portug.abr", kAbbreviations);
  put("portug.pro", kProsody);
  put("portug.dfn", diphoneList());
}

}  // namespace fixtureVoice
