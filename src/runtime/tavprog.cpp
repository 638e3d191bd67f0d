/*
 * Guesses the player's number from 1 to 100 by halving the interval between low and high. An
 * answer of p or u moves one bound to the last guess, and the next guess is the middle of what is
 * left. After a round, a non-zero number ends the program and 0 starts over with fresh bounds.
 */
#include "runtime/tavprog.h"

#include <cmath>

#include "platform/cp1250.h"

namespace tav {

void RunProgram(Runtime& rt) {
    auto print = [&rt](const char* utf8, uint8_t mode) { rt.PrintText(Utf8ToCp1250(utf8), mode); };

    double low = 0;
    double high = 0;
    double guess = 0;
    std::string answer;
    double again = 0;

    print("hra větší menší.", 0);
    print("pro tavelu zpracoval jarin kolb.", 0);
    print("pokusím se uhádnout tvé číslo.", 0);
    for (;;) {
        print("mysli si číslo od jedné do sta a já se ho pokusím uhádnout!", 0);
        print("prosím odpovídej: a=ano, p=přidej, u=uber!", 0);
        low = 0;
        // Both bounds lie outside the range: with low 99, trunc((101 + 99) / 2) reaches 100, while
        // a high of 100 would stay at 99.
        high = 101;
        guess = 50;
        for (;;) {
            print("je to", 1);
            rt.PrintNumber(guess, 1);
            print("?", 0);
            print(" ", 0);
            rt.InputText(answer, 0);
            if (answer == "a") break;
            if (answer == "p") {
                low = guess;
            } else if (answer == "u") {
                high = guess;
            } else {
                continue;
            }
            guess = std::trunc((high + low) / 2);
            if (guess <= low && guess >= high) {
                print("dál nehraji, ty šidíš!", 0);
                return;
            }
        }
        print("chceš ještě hrát?", 0);
        print("0 =ano, 1 =ne", 0);
        print("", 0);
        rt.InputNumber(again, 0);
        if (again != 0) break;
    }
    print("konec programu.", 0);
}

}  // namespace tav
