"""An inventory with random demand, built entirely from Python keywords and solved with kelda.

    python3 inventory.py

Stock 0 to 20 units; each week order 0 to 10 units (stock plus order at most 20); demand is
0 to 4 units. Revenue 5 per unit sold, order cost 2 per unit, holding cost 0.5 per unit kept.
"""

import kelda

PRICE, ORDER_COST, HOLDING_COST = 5.0, 2.0, 0.5


def transition(state, decision, random, t, next_state):
    stock = state[0] + decision[0]
    next_state[0] = max(0.0, stock - random[0])
    return stock <= 20.0


def stage_value(state, decision, random, t, next_state):
    stock = state[0] + decision[0]
    sold = min(stock, random[0])
    return PRICE * sold - ORDER_COST * decision[0] - HOLDING_COST * next_state[0]


def build_model():
    return kelda.Model(
        states=[kelda.Space(0, 20, 21)],
        decisions=[kelda.Space(0, 10, 11)],
        num_timesteps=8,
        objective="additive", direction="maximize", tie="lowdecision",
        discount=0.99, risk_inf_value=0.0,
        random_vars=kelda.RandomVar([0, 1, 2, 3, 4], [0.1, 0.2, 0.4, 0.2, 0.1]),
        num_traces=3, initial_state=[5], random_seed=42)


def main():
    model = build_model()
    process = kelda.compiled_process(transition=transition, stage_value=stage_value)
    model.solve(process)
    model.trace(process)
    print("order at week 0 by stock:", model.decisions[0, :, 0])
    print("expected value from stock 5: %.2f" % model.value(0, [5]))


if __name__ == "__main__":
    main()
