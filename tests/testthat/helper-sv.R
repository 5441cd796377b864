# Stochastic-volatility references written directly from the model, for the
# tests of the filters, the smoothing draw and the particle filters.

# phi and sigma^2 from theta = (mu, log((1 + phi)/(1 - phi)), log sigma).
sv_par <- function(theta) {
  L <- exp(theta[2])
  list(mu = theta[1], phi = (L - 1) / (L + 1), s2 = exp(2 * theta[3]))
}

# The stationary AR(1) covariance of h_1..h_n.
sv_hcov <- function(theta, n) {
  p <- sv_par(theta)
  p$s2 / (1 - p$phi^2) * p$phi^abs(outer(seq_len(n), seq_len(n), "-"))
}

# log density of the whole ystar vector: h stationary AR(1) plus independent
# measurement errors N(c_t, v_t), computed densely.
sv_dense_loglik <- function(theta, ys, Mix) {
  n <- length(ys)
  S <- sv_hcov(theta, n) + diag(Mix[seq_len(n), 2], n)
  U <- chol(S)
  z <- backsolve(U, ys - theta[1] - Mix[seq_len(n), 1], transpose = TRUE)
  -n / 2 * log(2 * pi) - sum(log(diag(U))) - sum(z^2) / 2
}

# Simulated ystar and drawn components for a stochastic-volatility path.
sv_data <- function(n, theta, seed) {
  set.seed(seed)
  p <- sv_par(theta)
  h <- numeric(n)
  h[1] <- p$mu + sqrt(p$s2 / (1 - p$phi^2)) * rnorm(1)
  for (t in seq_len(n)[-1]) h[t] <- p$mu + p$phi * (h[t - 1] - p$mu) + sqrt(p$s2) * rnorm(1)
  tab <- zcall("makemixt_")
  k <- sample(1:10, n, TRUE, tab[, 1])
  Mix <- cbind(tab[k, 2], tab[k, 3])
  list(h = h, ys = h + Mix[, 1] + rnorm(n, 0, sqrt(Mix[, 2])), Mix = Mix)
}
