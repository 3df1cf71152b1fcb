#!/usr/bin/python3
"""The net: 768 -> H for each perspective (one weight matrix for both),
SCReLU, then the side to move's H and the other side's H -> 1.

    acc_p = bias + sum of W[f] over the active features f of perspective p
    out   = screlu(acc_us) . O[:H] + screlu(acc_them) . O[H:] + outBias
    eval  = out * SCALE centipawns, from the side to move

Feature lists are padded with PAD (768): W has a 769th row that is kept at
zero and gets no gradient.

The net is one autograd function with a hand-written backward: on one CPU
core the stock embedding-bag backward (a sort and a dense pass) and the
chain of small element-wise ops over [B, H] tensors were most of a step's
time (about 5x slower). The first layer's weight gradient is a sparse-dense
product, (features x positions) . grad. forward_plain is the same net in
plain operations, for checking the gradients.
"""

import torch
import torch.nn.functional as F

FEATURES = 768
PAD = FEATURES
SCALE = 400
QA = 255
QB = 64
# Clipping keeps the quantised weights in range: W and bias in int16 with
# room for sums, O within int8's range after the QB scaling.
W_CLIP = 1.98
O_CLIP = 127 / QB


class NetFunction(torch.autograd.Function):
    """The whole net as one autograd function, forward and backward by hand.
    Inputs: us, them [B, 32] int64; W [769, H]; bias [H]; O [2H]; outBias []."""

    @staticmethod
    def forward(ctx, us, them, weight, bias, out_weight, out_bias):
        b, h = us.shape[0], bias.shape[0]
        idx = torch.cat([us, them])
        c = F.embedding_bag(idx, weight, mode="sum")   # [2B, H]: the side to move's rows, then the other's
        c.add_(bias).clamp_(0.0, 1.0)
        v = c * c
        out = torch.mv(v[:b], out_weight[:h]) + torch.mv(v[b:], out_weight[h:]) + out_bias
        c.masked_fill_(c >= 1.0, 0.0)                   # SCReLU's slope is 2c inside (0, 1), 0 outside
        ctx.save_for_backward(idx, v, c, out_weight)
        ctx.rows = weight.shape[0]
        return out

    @staticmethod
    def backward(ctx, grad):
        idx, v, c, out_weight = ctx.saved_tensors
        b, h = grad.shape[0], c.shape[1]
        grad = grad.contiguous()
        grad_out_weight = torch.cat([torch.mv(v[:b].t(), grad), torch.mv(v[b:].t(), grad)])
        grad_acc = torch.empty_like(c)
        torch.outer(grad, 2 * out_weight[:h], out=grad_acc[:b])
        torch.outer(grad, 2 * out_weight[h:], out=grad_acc[b:])
        grad_acc.mul_(c)
        n, k = idx.shape
        positions = torch.arange(n).repeat_interleave(k)
        transposed = torch.sparse_coo_tensor(torch.stack([idx.reshape(-1), positions]),
                                             torch.ones(n * k, dtype=grad.dtype), (ctx.rows, n))
        grad_weight = torch.sparse.mm(transposed, grad_acc)
        grad_weight[PAD].zero_()
        return None, None, grad_weight, grad_acc.sum(0), grad_out_weight, grad.sum()


def screlu(x):
    return torch.clamp(x, 0.0, 1.0).square()


def forward_plain(net, us, them):
    """The same net in plain torch operations: slower, for checking
    NetFunction's gradients."""
    w = net.ft_weight.clone()
    w = torch.cat([w[:PAD], torch.zeros_like(w[PAD:])])
    acc_us = w[us].sum(1) + net.ft_bias
    acc_them = w[them].sum(1) + net.ft_bias
    h = net.hidden
    return screlu(acc_us) @ net.out_weight[:h] + screlu(acc_them) @ net.out_weight[h:] + net.out_bias


class Net(torch.nn.Module):
    def __init__(self, hidden=256):
        super().__init__()
        self.hidden = hidden
        self.ft_weight = torch.nn.Parameter(torch.empty(FEATURES + 1, hidden))
        self.ft_bias = torch.nn.Parameter(torch.empty(hidden))
        self.out_weight = torch.nn.Parameter(torch.empty(2 * hidden))
        self.out_bias = torch.nn.Parameter(torch.zeros(()))
        with torch.no_grad():
            # Accumulators start small and mostly inside SCReLU's slope.
            self.ft_weight.uniform_(-0.05, 0.05)
            self.ft_weight[PAD].zero_()
            self.ft_bias.fill_(0.1)
            self.out_weight.uniform_(-0.1, 0.1)

    def forward(self, us, them):
        """Raw output (eval / SCALE) from the side to move, [B]: us and them
        are the feature lists [B, 32] of the side to move's perspective and
        the other's."""
        return NetFunction.apply(us, them, self.ft_weight, self.ft_bias, self.out_weight, self.out_bias)

    def clip(self):
        """Clips the weights into the range the quantised net can hold; after
        every optimiser step."""
        with torch.no_grad():
            self.ft_weight.clamp_(-W_CLIP, W_CLIP)
            self.ft_weight[PAD].zero_()
            self.ft_bias.clamp_(-W_CLIP, W_CLIP)
            self.out_weight.clamp_(-O_CLIP, O_CLIP)


def loss_fn(out, score, result, lam, power=2.0):
    """Mean |sigmoid(eval / K) - target|^power with K = SCALE, the target
    mixing the search's score (cp) and the game's result (0, 0.5, 1), both
    from the side to move."""
    pred = torch.sigmoid(out)
    target = lam * torch.sigmoid(score / SCALE) + (1 - lam) * result
    return (pred - target).abs().pow(power).mean()
